#pragma once
// The Lua state of one interpreter runtime and what the runtime keeps beside it: the modules of the loaded
// assemblies, the native functions made bindable by metadata, the async calls running, and the stop flag.
//
// The state is a sandbox: the base, string, table, math, utf8 and coroutine libraries and a part of os (time,
// clock, date, difftime). There is no io, no debug, no package library, no dofile or loadfile, and load compiles
// text only, so code enters only through a loaded assembly image. require resolves the loaded assemblies' modules,
// then the bound native modules, nothing else. print writes to the engine's log. An instruction-count hook stops
// running game code with an error once a stop is requested or the application is quitting.

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Kelvane::Interpreter {

class AsyncCall;

class LuaContext {
public:
    LuaContext();
    ~LuaContext();
    LuaContext(const LuaContext&) = delete;
    LuaContext& operator=(const LuaContext&) = delete;

    struct Module {
        std::string assembly;
        std::vector<std::uint8_t> bytecode;
    };

    // The context of any thread of the state.
    static LuaContext& Of(lua_State* L) noexcept;

    lua_State* State() const noexcept { return _state; }

    // Pushes the value of the named assembly module (required first when it has not been yet), or raises
    // ScriptException with the Lua message.
    void Require(const std::string& module);
    // Whether `name` is one of the standard libraries the sandbox opens ("string", "_G", ...).
    static bool IsStandardLibrary(std::string_view name) noexcept;
    // The require function of game code (a Lua C function).
    static int RequireFunction(lua_State* L);
    // Pushes the message handler that turns an error into its message with a traceback.
    void PushTraceback();
    // Runs fn(L) in protected mode, then raises ScriptException with the error's message and traceback.
    void Protected(const std::function<void(lua_State*)>& fn);

    std::map<std::string, Module, std::less<>> modules;
    // Native module name -> its bindable functions.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> bound;
    std::atomic<bool> stopRequested{false};
    // Async calls started and not yet pruned, and the coroutine thread of each.
    std::vector<std::unique_ptr<AsyncCall>> calls;
    std::map<lua_State*, AsyncCall*> callsByThread;
    // Expires with the context: callbacks held by engine objects test it before touching the state.
    std::shared_ptr<const int> lifetime = std::make_shared<const int>(0);

private:
    lua_State* _state = nullptr;
};

}  // namespace Kelvane::Interpreter
