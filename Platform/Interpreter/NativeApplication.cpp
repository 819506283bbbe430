// Zeltra.Application: Quit(exitCode), Version().

#include <algorithm>
#include <cmath>

#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Zeltra/Engine/Application.h"

namespace Kelvane::Interpreter {

namespace {

int Quit(lua_State* L) {
    // A missing or nil argument means exit code 0; any other value must pass NumberArg.
    const double code = lua_isnoneornil(L, 1) ? 0.0 : Lua::NumberArg(L, 1, "exitCode");
    // Clamped before the cast, because converting a double outside int's range is undefined: 1000
    // becomes 255, and 2.9 is cut to 2.
    Zeltra::Application::Quit(static_cast<int>(std::clamp(code, -255.0, 255.0)));
    return 0;
}

int Version(lua_State* L) {
    const std::string& version = Zeltra::Application::version();
    lua_pushlstring(L, version.data(), version.size());
    return 1;
}

constexpr NativeFunction Functions[] = {
    {"Quit", "", &Lua::Guarded<&Quit>},
    {"Version", "string", &Lua::Guarded<&Version>},
};

}  // namespace

// Without extern a const at namespace scope would be invisible to NativeModules.cpp.
extern const NativeModule ApplicationModule{"Zeltra.Application", Functions};

}  // namespace Kelvane::Interpreter
