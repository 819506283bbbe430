#pragma once
// An assembly loaded into the hot-code interpreter runtime.

#include <string>

namespace Kelvane::Interpreter {

class Assembly {
public:
    virtual ~Assembly() = default;

    virtual const std::string& Name() const = 0;
};

}  // namespace Kelvane::Interpreter
