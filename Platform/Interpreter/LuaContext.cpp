#include "Platform/Interpreter/LuaContext.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/AsyncCall.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Interpreter/ScriptException.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::Interpreter {

namespace {

// How often (in VM instructions) running game code checks whether it must stop.
constexpr int StopCheckInstructions = 1000;

constexpr const char* RemovedGlobals[] = {"dofile", "loadfile"};
// These reach processes, files, the environment or the process-wide locale.
constexpr const char* RemovedOsFunctions[] = {"execute", "exit", "getenv", "remove", "rename", "tmpname", "setlocale"};

// Once stopping, the hook runs at every instruction of the thread, so code that catches the error with pcall
// cannot go on: the instruction after each pcall raises again, until nothing of the game code is left running.
void StopHook(lua_State* L, lua_Debug*) {
    // The flag guards no other data read here, so relaxed ordering is enough.
    if (LuaContext::Of(L).stopRequested.load(std::memory_order_relaxed) || Zeltra::Application::isQuitting()) {
        // Has to come before luaL_error, which does not return.
        lua_sethook(L, &StopHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "The game code was stopped: the application is quitting.");
    }
}

int Traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    // The error value may be a table or another non-string; luaL_tolstring converts it, honouring
    // __tostring. Level 1 below leaves this handler out of the trace.
    if (!message) message = luaL_tolstring(L, 1, nullptr);
    luaL_traceback(L, L, message, 1);
    return 1;
}

// print(...): one information line in the engine's log, the values separated by tabs.
int Print(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_Buffer line;
    luaL_buffinit(L, &line);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) luaL_addchar(&line, '\t');
        // luaL_tolstring pushes the text and luaL_addvalue pops it into the buffer. The buffer may
        // keep a stack slot of its own, so arguments are addressed by absolute index.
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    try {
        Zeltra::Log::Info(std::string_view(text, length));
    } catch (...) {
        // a log that cannot be written loses the line, not the game
    }
    return 0;
}

// load(chunk [, chunkname [, mode [, env]]]) with the mode always "t": no binary chunk gets in at run time.
int LoadText(lua_State* L) {
    const int count = lua_gettop(L);
    // Pads with nil so that slot 3, the mode, exists to be replaced.
    if (count < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    // The upvalue is Lua's own load; it is moved beneath the arguments to be called with them.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    // load(s) becomes load(s, nil, "t"), and load(s, n, "b", env) becomes load(s, n, "t", env). A
    // missing env is not padded, because load takes an explicit nil as the environment.
    lua_call(L, count < 3 ? 3 : count, LUA_MULTRET);
    return lua_gettop(L);
}

// Only Pushed adds a value to the stack; the other two let require report different errors.
enum class NativeLookup { Pushed, NotBound, Unknown };

NativeLookup PushNativeModule(lua_State* L, const LuaContext& context, std::string_view name) {
    const NativeModule* module = FindNativeModule(name);
    if (!module) return NativeLookup::Unknown;
    const auto bound = context.bound.find(name);
    if (bound == context.bound.end()) return NativeLookup::NotBound;
    lua_createtable(L, 0, static_cast<int>(bound->second.size()));
    for (const NativeFunction& function : module->functions) {
        // Functions that are implemented but not bound are left out of the table, so game code
        // reads them as nil.
        if (!bound->second.contains(function.name)) continue;
        lua_pushlstring(L, function.name.data(), function.name.size());
        lua_pushcfunction(L, function.function);
        lua_rawset(L, -3);
    }
    return NativeLookup::Pushed;
}

// require(name): the loaded assemblies' modules, then the bound native modules. Plain C style: a Lua error may
// leave this function at any call.
int RequireModule(lua_State* L) {
    std::size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    lua_settop(L, 1);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    if (lua_getfield(L, 2, name) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    const LuaContext& context = LuaContext::Of(L);
    const std::string_view key(name, length);
    if (const auto found = context.modules.find(key); found != context.modules.end()) {
        const auto& bytecode = found->second.bytecode;
        if (luaL_loadbufferx(L, reinterpret_cast<const char*>(bytecode.data()), bytecode.size(), name, "b") != LUA_OK) {
            return lua_error(L);
        }
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_pushboolean(L, 1);
        }
    } else {
        const NativeLookup lookup = PushNativeModule(L, context, key);
        if (lookup == NativeLookup::NotBound) {
            return luaL_error(L, "native module '%s' is not bound: its metadata has not been loaded", name);
        }
        if (lookup == NativeLookup::Unknown) {
            return luaL_error(
                L, "module '%s' not found: it is neither a module of a loaded assembly nor a native module", name);
        }
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, 2, name);
    return 1;
}

constexpr luaL_Reg Libraries[] = {
    {LUA_GNAME, luaopen_base},       {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
    {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8},  {LUA_COLIBNAME, luaopen_coroutine},
    {LUA_OSLIBNAME, luaopen_os},  // the last one: its dangerous functions are removed below
};

int OpenSandbox(lua_State* L) {
    for (const luaL_Reg& library : Libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        // Each library is popped except the last, which stays on top for the removals below. That
        // is why os must remain the last entry.
        if (&library != &Libraries[std::size(Libraries) - 1]) lua_pop(L, 1);
    }
    for (const char* name : RemovedOsFunctions) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_settop(L, 0);
    lua_pushglobaltable(L);
    for (const char* name : RemovedGlobals) {
        lua_pushnil(L);
        lua_setfield(L, 1, name);
    }
    // The original load is captured as LoadText's upvalue before the global is overwritten.
    lua_getfield(L, 1, "load");
    lua_pushcclosure(L, &LoadText, 1);
    lua_setfield(L, 1, "load");
    lua_pushcfunction(L, &Print);
    lua_setfield(L, 1, "print");
    lua_pushcfunction(L, &RequireModule);
    lua_setfield(L, 1, "require");
    return 0;
}

int RunFunction(lua_State* L) {
    // The pointer refers to the caller's function object, which outlives the protected call. Once
    // it is removed, fn starts with an empty stack, and whatever it leaves there becomes the
    // results.
    const auto& fn = *static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    fn(L);
    return lua_gettop(L);
}

}  // namespace

LuaContext::LuaContext() {
    _state = luaL_newstate();
    if (!_state) throw InvalidOperationException("Lua could not allocate a state for the game code.");
    *static_cast<LuaContext**>(lua_getextraspace(_state)) = this;
    lua_pushcfunction(_state, &OpenSandbox);
    // An error raised outside a protected call would make Lua abort the process.
    if (lua_pcall(_state, 0, 0, 0) != LUA_OK) {
        // Copied because lua_close frees the Lua string.
        const std::string message = lua_tostring(_state, -1);
        lua_close(_state);
        throw InvalidOperationException("Lua could not open its libraries: " + message);
    }
    lua_sethook(_state, &StopHook, LUA_MASKCOUNT, StopCheckInstructions);
}

LuaContext::~LuaContext() {
    // Calls are abandoned while the state is still open. callsByThread holds plain pointers to
    // objects that calls owns.
    for (const auto& call : calls) call->Abandon();
    calls.clear();
    callsByThread.clear();
    lua_close(_state);
}

bool LuaContext::IsStandardLibrary(std::string_view name) noexcept {
    return std::any_of(std::begin(Libraries), std::end(Libraries),
                       [name](const luaL_Reg& library) { return library.name == name; });
}

int LuaContext::RequireFunction(lua_State* L) { return RequireModule(L); }

// Lua copies the main thread's extra space into each new thread, so the pointer set in the
// constructor is found from coroutines too.
LuaContext& LuaContext::Of(lua_State* L) noexcept { return **static_cast<LuaContext**>(lua_getextraspace(L)); }

void LuaContext::PushTraceback() { lua_pushcfunction(_state, &Traceback); }

void LuaContext::Protected(const std::function<void(lua_State*)>& fn) {
    lua_State* L = _state;
    const int base = lua_gettop(L);
    PushTraceback();
    lua_pushcfunction(L, &RunFunction);
    lua_pushlightuserdata(L, const_cast<std::function<void(lua_State*)>*>(&fn));
    // With base 3, the handler sits at 4 and results start at 5; removing the handler moves them
    // down to 4. On success they stay there for the caller.
    const int status = lua_pcall(L, 1, LUA_MULTRET, base + 1);
    lua_remove(L, base + 1);
    if (status != LUA_OK) {
        // Copied before the stack is cut back, after which Lua may collect the string.
        const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
        lua_settop(L, base);
        throw ScriptException::FromTraceback(text);
    }
}

void LuaContext::Require(const std::string& module) {
    Protected([&module](lua_State* L) {
        lua_pushcfunction(L, &RequireModule);
        lua_pushlstring(L, module.data(), module.size());
        // The single result passes through Protected and stays on the stack, where the caller has
        // to pop it.
        lua_call(L, 1, 1);
    });
}

}  // namespace Kelvane::Interpreter
