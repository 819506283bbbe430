#include <algorithm>
#include <array>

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
    return found == functions.end() ? nullptr : &*found;
}

std::span<const NativeModule> NativeModules() noexcept {
    static const std::array modules{LogModule, TimeModule, AsyncModule, SceneModule, ApplicationModule, ShadrelModule};
    return modules;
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
        ModuleDeclaration declaration{std::string(module.name), {}};
        for (const NativeFunction& function : module.functions) {
            declaration.functions.push_back({std::string(function.name), std::string(function.returnType)});
        }
        declarations.push_back(std::move(declaration));
    }
    return declarations;
}

}  // namespace Kelvane::Interpreter
