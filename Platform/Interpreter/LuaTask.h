#pragma once
// A C++ task held by Lua (userdata "Kelvane.Async.Task"): what Kelvane.Async.Run and native operations give, and
// what Kelvane.Async.Await waits for. A task is awaited once.

#include <lua.hpp>

#include <optional>

#include "Platform/Async/Task.h"

namespace Kelvane::Interpreter {

class LuaTask {
public:
    explicit LuaTask(Async::Task<> task) : _task(std::move(task)) {}

    // The task, for its one await; raises InvalidOperationException when it has been awaited already.
    Async::Task<> Take();

private:
    std::optional<Async::Task<>> _task;
};

// Pushes a new task userdata.
void PushTask(lua_State* L, Async::Task<> task);
// The task userdata at index; raises ArgumentException naming the argument otherwise.
LuaTask& TaskArg(lua_State* L, int index, const char* name);

}  // namespace Kelvane::Interpreter
