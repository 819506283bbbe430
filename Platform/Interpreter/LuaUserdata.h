#pragma once
// A C++ value held in a Lua full userdata: Lua frees the block, its __gc runs the value's destructor. The
// metatable named `type` is made on first use and hidden from game code (__metatable); a type with methods gets
// them as __index.

#include <lua.hpp>

#include <new>
#include <utility>

namespace Kelvane::Interpreter::Lua {

template <class T>
int DestroyUserdata(lua_State* L) {
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

// Pushes a new userdata holding T(args...) with the metatable of `type`; pushMethods, when given, pushes the
// table of its methods.
template <class T, class... Args>
void PushUserdata(lua_State* L, const char* type, void (*pushMethods)(lua_State*), Args&&... args) {
    new (lua_newuserdatauv(L, sizeof(T), 0)) T(std::forward<Args>(args)...);
    if (luaL_newmetatable(L, type)) {
        lua_pushcfunction(L, &DestroyUserdata<T>);
        lua_setfield(L, -2, "__gc");
        if (pushMethods) {
            pushMethods(L);
            lua_setfield(L, -2, "__index");
        }
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
}

}  // namespace Kelvane::Interpreter::Lua
