// Kelvane.Time: the frame's game time.

#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Zeltra/Engine/Time.h"

namespace Kelvane::Interpreter {

namespace {

// The getter is a template argument, so each one yields a plain function of the shape Lua calls,
// with nothing to look up at run time.
template <double (*Read)()>
int PushNumber(lua_State* L) {
    lua_pushnumber(L, Read());
    return 1;
}

// Apart from PushNumber because the count is pushed as an integer, as its table entry declares,
// not as a double.
int FrameCount(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(Zeltra::Time::frameCount()));
    return 1;
}

constexpr NativeFunction Functions[] = {
    {"Time", "number", &PushNumber<&Zeltra::Time::time>},
    {"DeltaTime", "number", &PushNumber<&Zeltra::Time::deltaTime>},
    {"TimeScale", "number", &PushNumber<&Zeltra::Time::timeScale>},
    {"FrameCount", "integer", &FrameCount},
};

}  // namespace

extern const NativeModule TimeModule{"Kelvane.Time", Functions};

}  // namespace Kelvane::Interpreter
