// Kelvane.Shadrel: Constant(protectedConstants, name), decrypted through the key slot of its scope.

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <variant>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Shadrel/ProtectedConstants.h"

namespace Kelvane::Interpreter {

namespace {

namespace ProtectedConstants = Shadrel::ProtectedConstants;

// std::visit builds one copy of this lambda for each alternative of the variant, and the Lua type
// is chosen at compile time: strings stay strings, integral types become Lua integers, and
// whatever is left is converted to a Lua number.
void PushValue(lua_State* L, const Shadrel::ConstantValue& value) {
    std::visit(
        [L](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                // The length is passed along, so a string with zero bytes inside arrives whole.
                lua_pushlstring(L, v.data(), v.size());
            } else if constexpr (std::is_integral_v<V>) {
                lua_pushinteger(L, static_cast<lua_Integer>(v));
            } else {
                lua_pushnumber(L, static_cast<lua_Number>(v));
            }
        },
        value);
}

// The file's text (a protected-constants file, docs/CodeProtection.md) and a constant's name.
int Constant(lua_State* L) {
    const std::string text = Lua::StringArg(L, 1, "protectedConstants");
    const std::string name = Lua::StringArg(L, 2, "name");
    // The text is read on each call and nothing is kept here between calls, so a script that needs
    // a constant often does better to hold on to the value.
    const auto constants = ProtectedConstants::Read(text, "the game's protected constants");
    const auto* constant = ProtectedConstants::Find(constants, name);
    if (!constant) throw ArgumentException(fmt::format("there is no protected constant named '{}'", name), "name");
    // Only the constant that was asked for is decrypted; the others stay as they were read.
    PushValue(L, ProtectedConstants::Decrypt(*constant));
    return 1;
}

constexpr NativeFunction Functions[] = {
    {"Constant", "any", &Lua::Guarded<&Constant>},
};

}  // namespace

extern const NativeModule ShadrelModule{"Kelvane.Shadrel", Functions};

}  // namespace Kelvane::Interpreter
