#pragma once
// Start-up hooks, registered statically by the code that owns them and run by Engine::Start:
// every AfterAssembliesLoaded hook, then every BeforeSceneLoad hook, then the first scene loads. Within a stage
// hooks run in registration order. An error escaping a hook is logged and the next hook runs.
//
//   ZELTRA_RUNTIME_INITIALIZE(BeforeSceneLoad, RegisterTypes);
//
// The macro defines a static registrar in the translation unit; in a static library that unit must be linked in
// (put the hook in a file something else references).

#include <functional>
#include <string>
#include <vector>

namespace Zeltra {

enum class RuntimeInitializeStage { AfterAssembliesLoaded, BeforeSceneLoad };

class RuntimeInitialize {
public:
    using Hook = std::function<void()>;

    RuntimeInitialize() = delete;

    // `name` identifies the hook in logs.
    static void Register(RuntimeInitializeStage stage, std::string name, Hook hook);
    // Runs the hooks of one stage in registration order.
    static void Run(RuntimeInitializeStage stage);
    // The names of the hooks of a stage, in order.
    static std::vector<std::string> Names(RuntimeInitializeStage stage);

    struct Registrar {
        Registrar(RuntimeInitializeStage stage, const char* name, Hook hook) { Register(stage, name, std::move(hook)); }
    };
};

}  // namespace Zeltra

#define ZELTRA_RUNTIME_INITIALIZE_CONCAT2(a, b) a##b
#define ZELTRA_RUNTIME_INITIALIZE_CONCAT(a, b) ZELTRA_RUNTIME_INITIALIZE_CONCAT2(a, b)
#define ZELTRA_RUNTIME_INITIALIZE(Stage, function)                                        \
    static const ::Zeltra::RuntimeInitialize::Registrar ZELTRA_RUNTIME_INITIALIZE_CONCAT( \
        zeltraRuntimeInitialize_, __LINE__)(::Zeltra::RuntimeInitializeStage::Stage, #function, [] { function(); })
