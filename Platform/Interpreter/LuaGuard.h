#pragma once
// Native functions called from Lua. Lua raises errors with longjmp, which must never cross a live C++ object, and
// C++ exceptions must never cross Lua's C frames. So a native function's body is plain C++ that reports bad
// arguments and failures by throwing; Guarded<Body> runs it, and raises the Lua error (or yields the running
// async call) only after every C++ object of the body is gone.

#include <lua.hpp>

#include <string>

namespace Kelvane::Interpreter::Lua {

// A body returns this to suspend the running async call until its wait (AsyncCall.h) is over.
inline constexpr int YieldResults = -2;
inline constexpr int ErrorResults = -1;

// Runs body; on an exception pushes its message and returns ErrorResults.
int RunGuarded(lua_State* L, int (*body)(lua_State*)) noexcept;

// Continues a native function after its async call's wait: raises the wait's error inside the coroutine, if any.
int AfterWait(lua_State* L, int status, lua_KContext context);

template <int (*Body)(lua_State*)>
int Guarded(lua_State* L) {
    const int results = RunGuarded(L, Body);
    if (results == ErrorResults) return lua_error(L);
    if (results == YieldResults) return lua_yieldk(L, 0, 0, &AfterWait);
    return results;
}

// Argument readers; they raise ArgumentException naming the argument.
double NumberArg(lua_State* L, int index, const char* name);
std::string StringArg(lua_State* L, int index, const char* name);
bool BoolArg(lua_State* L, int index, const char* name);
void FunctionArg(lua_State* L, int index, const char* name);
// The userdata with metatable `type` at index.
void* UserdataArg(lua_State* L, int index, const char* type, const char* name);

}  // namespace Kelvane::Interpreter::Lua
