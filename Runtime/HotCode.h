#pragma once
// The start sequence's game code steps: the supplementary metadata of the precompiled assemblies, and the call of
// the game's entry method.

#include <memory>
#include <string>

#include "Platform/Async/Task.h"
#include "Platform/Interpreter/Assembly.h"
#include "Platform/Interpreter/InterpreterRuntime.h"
#include "Platform/Packages/Package.h"

namespace Kelvane::Core {

class HotCode {
public:
    HotCode() = delete;

    // Decodes the assembly list at aotDllListFilePath and hands each listed image the package knows to the runtime
    // in superset mode, in list order; an unknown location is logged and skipped. Raises when the list is missing,
    // empty or not decodable, or a listed image does not load.
    static Async::Task<> LoadMetadataForAOTAssemblies(std::shared_ptr<Packages::Package> package,
                                                      Interpreter::Runtime& runtime, std::string aotDllListFilePath);

    // Calls the public static entry method and awaits it when it returns one of the three awaitable types. A
    // missing class or method, or a failing call, ends in a dialog and the application quitting. Never raises
    // (a dialog closed without an answer quits all the same).
    static Async::Task<> LoadHotCode(std::shared_ptr<Interpreter::Assembly> hotUpdateAss,
                                     std::string hotUpdateClassName, std::string hotUpdateMethodName);
};

}  // namespace Kelvane::Core
