// Kelvane.Async: waits of an async function, and async functions started from game code.
//   Yield()          waits for the next frame's update stage
//   Delay(seconds)   waits for that much game time
//   Run(fn)          starts fn as an async function; gives its task
//   Await(task)      waits for a task (from Run or from a native operation); raises its error, or gives its value
//                    when the native operation has one

#include <cmath>
#include <new>
#include <optional>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/AsyncCall.h"
#include "Platform/Interpreter/AwaitableTypes.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/LuaTask.h"
#include "Platform/Interpreter/NativeModule.h"

namespace Kelvane::Interpreter {

namespace {

AsyncCall& RunningCall(lua_State* L, const char* operation) {
    AsyncCall* call = AsyncCall::Of(L);
    if (!call || !lua_isyieldable(L)) {
        throw InvalidOperationException(
            std::string("Kelvane.Async.") + operation +
            " waits only in an async function: one declared to return Kelvane.Async.Task, Kelvane.Async.ValueTask "
            "or Kelvane.Tasks.Task, or started with Kelvane.Async.Run (not in a module's main chunk or a click "
            "handler).");
    }
    return *call;
}

int Yield(lua_State* L) {
    RunningCall(L, "Yield").WaitForFrame();
    return Lua::YieldResults;
}

int Delay(lua_State* L) {
    const double seconds = Lua::NumberArg(L, 1, "seconds");
    if (std::isnan(seconds)) throw ArgumentOutOfRangeException("The delay is not a number of seconds.", "seconds");
    RunningCall(L, "Delay").WaitForDelay(seconds);
    return Lua::YieldResults;
}

int Run(lua_State* L) {
    Lua::FunctionArg(L, 1, "fn");
    lua_settop(L, 1);
    PushTask(L, AsyncCall::Start(L));
    return 1;
}

int Await(lua_State* L) {
    LuaTask& task = TaskArg(L, 1, "task");
    AsyncCall& call = RunningCall(L, "Await");
    call.WaitForTask(task.Take(), task.Result());
    return Lua::YieldResults;
}

constexpr NativeFunction Functions[] = {
    {"Yield", "", &Lua::Guarded<&Yield>},
    {"Delay", "", &Lua::Guarded<&Delay>},
    {"Run", AwaitableTypes::Task, &Lua::Guarded<&Run>},
    {"Await", "", &Lua::Guarded<&Await>},
};

}  // namespace

extern const NativeModule AsyncModule{"Kelvane.Async", Functions};

}  // namespace Kelvane::Interpreter
