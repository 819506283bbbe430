/*
 * Gathers the two extern module descriptors in a static array and hands it to the interpreter
 * under a once flag; concurrent callers wait until the first has finished.
 */
#include "Runtime/Scripting/ScriptBindings.h"

#include <array>
#include <mutex>

#include "Platform/Interpreter/NativeModule.h"

namespace Kelvane::Core {

extern const Interpreter::NativeModule BootstrapModule;
extern const Interpreter::NativeModule PellixModule;

void RegisterScriptBindings() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const std::array modules{BootstrapModule, PellixModule};
        Interpreter::AddNativeModules(modules);
    });
}

}  // namespace Kelvane::Core
