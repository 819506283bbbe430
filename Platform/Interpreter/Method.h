#pragma once
// A method of a type of a loaded assembly.

#include <optional>
#include <string>

#include "Platform/Async/Task.h"

namespace Kelvane::Interpreter {

class Method {
public:
    virtual ~Method() = default;

    virtual const std::string& Name() const = 0;
    // The declared return type's full name ("Kelvane.Async.Task"); empty when no return value is declared.
    virtual const std::string& ReturnType() const = 0;
    virtual bool IsStatic() const = 0;
    virtual bool IsPublic() const = 0;

    // Calls the method without arguments, on the main thread. A method whose return type runs as a coroutine
    // (AwaitableTypes.h) gives its awaitable, which completes (or faults) when the coroutine ends and is owned by
    // the runtime, so dropping it does not stop the coroutine. Any other method runs to its end here and gives
    // nothing. Raises ScriptException with the Lua message and traceback when the call fails.
    virtual std::optional<Async::Task<>> Invoke() = 0;
};

}  // namespace Kelvane::Interpreter
