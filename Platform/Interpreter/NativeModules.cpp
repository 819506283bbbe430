/*
 * Keeps the process-wide list of native modules, which starts with the built-in ones and grows
 * through AddNativeModules. Lookups scan it in order and compare exact names. Nothing here locks
 * the list, so additions must not overlap with other use.
 */
#include <fmt/format.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/NativeModule.h"

namespace Kelvane::Interpreter {

extern const NativeModule LogModule;
extern const NativeModule TimeModule;
extern const NativeModule AsyncModule;
extern const NativeModule SceneModule;
extern const NativeModule ApplicationModule;
extern const NativeModule ShadrelModule;

const NativeFunction* NativeModule::Find(std::string_view functionName) const noexcept {
    const auto found = std::find_if(functions.begin(), functions.end(),
                                    [&](const NativeFunction& function) { return function.name == functionName; });
    // Points into the module's own function table, so it stays valid when the module list grows.
    return found == functions.end() ? nullptr : &*found;
}

namespace {
std::vector<NativeModule>& Modules() {
    // Built on first use. The entries are shallow copies whose names and function spans still
    // point at the tables of the defining files.
    static std::vector<NativeModule> modules{LogModule,   TimeModule,        AsyncModule,
                                             SceneModule, ApplicationModule, ShadrelModule};
    return modules;
}
}  // namespace

std::span<const NativeModule> NativeModules() noexcept { return Modules(); }

void AddNativeModules(std::span<const NativeModule> modules) {
    for (const NativeModule& module : modules) {
        // Checked against the growing list, so a name given twice in one call throws too. Modules
        // added before the throw stay.
        if (FindNativeModule(module.name)) {
            throw InvalidOperationException(fmt::format("The native module '{}' is added already.", module.name));
        }
        // May reallocate the list, which invalidates spans from NativeModules and pointers from
        // FindNativeModule obtained earlier.
        Modules().push_back(module);
    }
}

const NativeModule* FindNativeModule(std::string_view name) noexcept {
    for (const NativeModule& module : NativeModules()) {
        if (module.name == name) return &module;
    }
    return nullptr;
}

std::vector<ModuleDeclaration> NativeModuleDeclarations() {
    std::vector<ModuleDeclaration> declarations;
    for (const NativeModule& module : NativeModules()) {
        // Copies the views into strings, so the declarations do not depend on the module tables.
        ModuleDeclaration declaration{std::string(module.name), {}};
        for (const NativeFunction& function : module.functions) {
            declaration.functions.push_back({std::string(function.name), std::string(function.returnType)});
        }
        declarations.push_back(std::move(declaration));
    }
    return declarations;
}

}  // namespace Kelvane::Interpreter
