#pragma once
// A class of a loaded assembly.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Interpreter/Method.h"

namespace Kelvane::Interpreter {

class Type {
public:
    virtual ~Type() = default;

    virtual const std::string& FullName() const = 0;
    // The public static method of that name; nullptr when there is none (an instance or private method of that
    // name does not count).
    virtual std::shared_ptr<Method> GetMethod(std::string_view name) const = 0;
    // Every declared method, public or not, static or not.
    virtual std::vector<std::shared_ptr<Method>> GetMethods() const = 0;
};

}  // namespace Kelvane::Interpreter
