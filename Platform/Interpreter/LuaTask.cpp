/*
 * Moves C++ tasks into Lua userdata and back out for their single await. PushTask and TaskArg must
 * use the same type name, since it identifies the metatable.
 */
#include "Platform/Interpreter/LuaTask.h"

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/LuaUserdata.h"

namespace Kelvane::Interpreter {

namespace {

constexpr const char* TypeName = "Kelvane.Async.Task";

}  // namespace

Async::Task<> LuaTask::Take() {
    if (!_task) throw InvalidOperationException("This task has been awaited already; a task is awaited once.");
    Async::Task<> task = std::move(*_task);
    // Moving from an optional leaves it engaged, so only this reset makes a second Take throw.
    _task.reset();
    return task;
}

void PushTaskValue(lua_State* L, const TaskValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) {
        lua_pushboolean(L, *flag ? 1 : 0);
    } else if (const std::string* text = std::get_if<std::string>(&value)) {
        lua_pushlstring(L, text->data(), text->size());
    } else {
        lua_pushnil(L);
    }
}

void PushTask(lua_State* L, Async::Task<> task, TaskResult result) {
    // No method table: game code can only pass a task on, for instance to Await.
    Lua::PushUserdata<LuaTask>(L, TypeName, nullptr, std::move(task), std::move(result));
}

LuaTask& TaskArg(lua_State* L, int index, const char* name) {
    return *static_cast<LuaTask*>(Lua::UserdataArg(L, index, TypeName, name));
}

}  // namespace Kelvane::Interpreter
