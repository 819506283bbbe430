/*
 * Pins a Lua function in the registry so that native code can call it after its stack slot is
 * gone. The weak pointer to the context's lifetime is checked before the state is used, because a
 * callback may outlive its context.
 */
#include "Platform/Interpreter/LuaCallback.h"

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaContext.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::Interpreter {

LuaCallback::LuaCallback(lua_State* L, int index, std::string name)
    : _context(LuaContext::Of(L)), _alive(_context.lifetime), _name(std::move(name)) {
    // Checked before the reference is taken, so a refused argument leaves nothing in the registry.
    Lua::FunctionArg(L, index, _name.c_str());
    // luaL_ref pops what it stores; the copy keeps the caller's stack unchanged.
    lua_pushvalue(L, index);
    _ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaCallback::~LuaCallback() {
    if (!_alive.expired()) luaL_unref(_context.State(), LUA_REGISTRYINDEX, _ref);
}

bool LuaCallback::Call(const std::function<int(lua_State*)>& push, const std::function<void(lua_State*)>& read) const {
    if (_alive.expired()) return false;
    try {
        _context.Protected([this, &push, &read](lua_State* L) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, _ref);
            const int arguments = push ? push(L) : 0;
            lua_call(L, arguments, 1);
            if (read) read(L);
            // Protected leaves whatever remains on the stack for its caller, so an unpopped result
            // would pile up with each call.
            lua_pop(L, 1);
        });
        return true;
    } catch (const std::exception& error) {
        Zeltra::Log::Error("Game code failed in " + _name + ": " + MessageOf(error));
        return false;
    }
}

}  // namespace Kelvane::Interpreter
