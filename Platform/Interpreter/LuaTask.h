#pragma once
// A C++ task held by Lua (userdata "Kelvane.Async.Task"): what Kelvane.Async.Run and native operations give, and
// what Kelvane.Async.Await waits for. A task is awaited once. A native operation with a result gives a task with a
// result slot, which the operation fills before its task completes; Await then returns that value.

#include <lua.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Async/Task.h"

namespace Kelvane::Interpreter {

// The one value an awaited native task gives back to Lua: nothing, a boolean or a string.
using TaskValue = std::variant<std::monostate, bool, std::string>;
using TaskResult = std::shared_ptr<TaskValue>;

// Pushes the value (nil for nothing).
void PushTaskValue(lua_State* L, const TaskValue& value);

class LuaTask {
public:
    explicit LuaTask(Async::Task<> task, TaskResult result = nullptr)
        : _task(std::move(task)), _result(std::move(result)) {}

    // The task, for its one await; raises InvalidOperationException when it has been awaited already.
    Async::Task<> Take();
    // Its result slot; nullptr for a task without a result.
    const TaskResult& Result() const noexcept { return _result; }

private:
    std::optional<Async::Task<>> _task;
    TaskResult _result;
};

// Pushes a new task userdata.
void PushTask(lua_State* L, Async::Task<> task, TaskResult result = nullptr);
// The task userdata at index; raises ArgumentException naming the argument otherwise.
LuaTask& TaskArg(lua_State* L, int index, const char* name);

}  // namespace Kelvane::Interpreter
