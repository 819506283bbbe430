// Kelvane.Log: Info(text), Warning(text), Error(text) to the engine's log.

#include <string_view>

#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::Interpreter {

namespace {

// One body serves all three levels; each instance has its own address, which Guarded needs as a
// template argument.
template <void (*Write)(std::string_view)>
int WriteLine(lua_State* L) {
    // The temporary string lives until Write returns, so the view passed to it stays valid for the
    // call.
    Write(Lua::StringArg(L, 1, "text"));
    return 0;
}

constexpr NativeFunction Functions[] = {
    {"Info", "", &Lua::Guarded<&WriteLine<&Zeltra::Log::Info>>},
    {"Warning", "", &Lua::Guarded<&WriteLine<&Zeltra::Log::Warning>>},
    {"Error", "", &Lua::Guarded<&WriteLine<&Zeltra::Log::Error>>},
};

}  // namespace

extern const NativeModule LogModule{"Kelvane.Log", Functions};

}  // namespace Kelvane::Interpreter
