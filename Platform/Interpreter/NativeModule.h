#pragma once
// A native (C++) module that game code may bind with require once its metadata has been loaded. Its functions
// are Lua C functions (written with Guarded, LuaGuard.h) with the return type they declare.

#include <lua.hpp>

#include <span>
#include <string_view>
#include <vector>

#include "Platform/Interpreter/MetadataImage.h"

namespace Kelvane::Interpreter {

struct NativeFunction {
    std::string_view name;
    std::string_view returnType;
    lua_CFunction function;
};

struct NativeModule {
    std::string_view name;
    std::span<const NativeFunction> functions;

    const NativeFunction* Find(std::string_view functionName) const noexcept;
};

// Every native module of the runtime: Kelvane.Log, Kelvane.Time, Kelvane.Async, Zeltra.Scene, Zeltra.Application,
// Kelvane.Shadrel.
std::span<const NativeModule> NativeModules() noexcept;
const NativeModule* FindNativeModule(std::string_view name) noexcept;

// Their declarations, as a metadata image declares them (what kelvane-pack metadata writes).
std::vector<ModuleDeclaration> NativeModuleDeclarations();

}  // namespace Kelvane::Interpreter
