#pragma once
// An assembly loaded into the hot-code interpreter runtime.

#include <memory>
#include <string>
#include <string_view>

#include "Platform/Interpreter/AssemblyType.h"

namespace Kelvane::Interpreter {

class Assembly {
public:
    virtual ~Assembly() = default;

    virtual const std::string& Name() const = 0;
    // The class of that full name ("HotUpdate.Code.EntryPoint"); nullptr when the assembly declares none.
    virtual std::shared_ptr<Type> GetType(std::string_view fullName) const = 0;
};

}  // namespace Kelvane::Interpreter
