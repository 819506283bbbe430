#pragma once
// A Lua function that native code keeps to call later: a callback of a native operation. Each call runs under a
// protected call; an error is logged (with what the callback was for), never raised into the caller. Once the
// runtime is gone, calls do nothing. The function is held in the registry until the callback is destroyed.

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Kelvane::Interpreter {

class LuaContext;

class LuaCallback {
public:
    // Takes the function at index; raises ArgumentException naming `name` when the value there is not a function.
    LuaCallback(lua_State* L, int index, std::string name);
    ~LuaCallback();
    LuaCallback(const LuaCallback&) = delete;
    LuaCallback& operator=(const LuaCallback&) = delete;

    // Arguments are pushed by push (which returns their count); read, if given, sees the one result on top of the
    // stack. False when the call failed or the runtime is gone. push and read run inside the protected call: they
    // may raise Lua errors and must not own C++ objects.
    bool Call(const std::function<int(lua_State*)>& push, const std::function<void(lua_State*)>& read = {}) const;

    const std::string& Name() const noexcept { return _name; }

private:
    LuaContext& _context;
    std::weak_ptr<const int> _alive;
    int _ref;
    std::string _name;
};

}  // namespace Kelvane::Interpreter
