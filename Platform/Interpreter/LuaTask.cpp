#include "Platform/Interpreter/LuaTask.h"

#include <new>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaGuard.h"

namespace Kelvane::Interpreter {

namespace {

constexpr const char* TypeName = "Kelvane.Async.Task";

int Collect(lua_State* L) {
    static_cast<LuaTask*>(lua_touserdata(L, 1))->~LuaTask();
    return 0;
}

}  // namespace

Async::Task<> LuaTask::Take() {
    if (!_task) throw InvalidOperationException("This task has been awaited already; a task is awaited once.");
    Async::Task<> task = std::move(*_task);
    _task.reset();
    return task;
}

void PushTask(lua_State* L, Async::Task<> task) {
    new (lua_newuserdatauv(L, sizeof(LuaTask), 0)) LuaTask(std::move(task));
    if (luaL_newmetatable(L, TypeName)) {
        lua_pushcfunction(L, &Collect);
        lua_setfield(L, -2, "__gc");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
}

LuaTask& TaskArg(lua_State* L, int index, const char* name) {
    return *static_cast<LuaTask*>(Lua::UserdataArg(L, index, TypeName, name));
}

}  // namespace Kelvane::Interpreter
