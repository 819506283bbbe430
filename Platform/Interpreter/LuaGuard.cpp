/*
 * Carries failures from native functions to Lua without letting a C++ exception cross Lua's
 * frames. The argument readers throw when a value has the wrong type; RunGuarded catches that or
 * any other exception, leaves its message on the stack and returns ErrorResults instead of a
 * result count.
 */
#include "Platform/Interpreter/LuaGuard.h"

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Interpreter::Lua {

int RunGuarded(lua_State* L, int (*body)(lua_State*)) noexcept {
    try {
        return body(L);
    } catch (const std::exception& error) {
        lua_pushstring(L, MessageOf(error).c_str());
    } catch (...) {
        lua_pushstring(L, "unknown native error");
    }
    return ErrorResults;
}

namespace {
[[noreturn]] void Refuse(lua_State* L, int index, const char* name, const char* expected) {
    throw ArgumentException(
        fmt::format("Argument {} ('{}') must be {}, not {}.", index, name, expected, luaL_typename(L, index)), name);
}
}  // namespace

double NumberArg(lua_State* L, int index, const char* name) {
    // Tests the actual type, because lua_isnumber would also accept a string such as "12".
    if (lua_type(L, index) != LUA_TNUMBER) Refuse(L, index, name, "a number");
    return lua_tonumber(L, index);
}

std::string StringArg(lua_State* L, int index, const char* name) {
    // A number is refused too; lua_tolstring would otherwise convert it in place on the caller's
    // stack.
    if (lua_type(L, index) != LUA_TSTRING) Refuse(L, index, name, "a string");
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // Built with the length, so embedded zero bytes survive.
    return {text, length};
}

bool BoolArg(lua_State* L, int index, const char* name) {
    if (lua_type(L, index) != LUA_TBOOLEAN) Refuse(L, index, name, "a boolean");
    return lua_toboolean(L, index) != 0;
}

void FunctionArg(lua_State* L, int index, const char* name) {
    if (lua_type(L, index) != LUA_TFUNCTION) Refuse(L, index, name, "a function");
}

void* UserdataArg(lua_State* L, int index, const char* type, const char* name) {
    // Returns null on a mismatch instead of raising a Lua error, so the refusal is a C++ exception
    // as in the other readers.
    void* data = luaL_testudata(L, index, type);
    if (!data) Refuse(L, index, name, type);
    return data;
}

}  // namespace Kelvane::Interpreter::Lua
