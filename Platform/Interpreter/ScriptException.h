#pragma once
// An error of game code: a Lua compile or run-time error. The message is Lua's own, followed by the Lua
// traceback when the error happened while running.

#include "Platform/Async/Exceptions.h"

namespace Kelvane::Interpreter {

class ScriptException : public Exception {
public:
    using Exception::Exception;
    const char* TypeName() const noexcept override { return "ScriptException"; }
};

}  // namespace Kelvane::Interpreter
