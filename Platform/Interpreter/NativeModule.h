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

// Every native module: the runtime's own (Kelvane.Log, Kelvane.Time, Kelvane.Async, Zeltra.Scene,
// Zeltra.Application, Kelvane.Shadrel), then those an upper layer added.
std::span<const NativeModule> NativeModules() noexcept;
const NativeModule* FindNativeModule(std::string_view name) noexcept;

// How an upper layer (which Platform cannot include) offers its modules to game code: it adds them once at start-up,
// before any metadata image or game code is loaded, and so does every tool that writes their declarations. The
// modules must live as long as the process. A name taken already raises InvalidOperationException.
void AddNativeModules(std::span<const NativeModule> modules);

// Their declarations, as a metadata image declares them (what kelvane-pack metadata writes).
std::vector<ModuleDeclaration> NativeModuleDeclarations();

}  // namespace Kelvane::Interpreter
