#pragma once
// Raised for an assembly or metadata image that is not well formed; the message says what is wrong and where.

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Interpreter {

class BadImageFormatException : public Exception {
public:
    using Exception::Exception;
    const char* TypeName() const noexcept override { return "BadImageFormatException"; }
};

}  // namespace Kelvane::Interpreter
