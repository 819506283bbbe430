#include "Platform/Zeltra/Engine/RuntimeInitialize.h"

#include <array>

#include "Platform/Zeltra/Internal/LogErrors.h"

namespace Zeltra {

namespace {

struct Entry {
    std::string name;
    RuntimeInitialize::Hook hook;
};

std::vector<Entry>& HooksOf(RuntimeInitializeStage stage) {
    // Filled by static registrars, possibly before any other static of this file is initialized.
    static std::array<std::vector<Entry>, 2> hooks;
    return hooks[stage == RuntimeInitializeStage::AfterAssembliesLoaded ? 0 : 1];
}

}  // namespace

void RuntimeInitialize::Register(RuntimeInitializeStage stage, std::string name, Hook hook) {
    if (hook) HooksOf(stage).push_back({std::move(name), std::move(hook)});
}

void RuntimeInitialize::Run(RuntimeInitializeStage stage) {
    const auto hooks = HooksOf(stage);  // a hook may register more; they run next time
    for (const auto& entry : hooks) LogErrors(entry.hook);
}

std::vector<std::string> RuntimeInitialize::Names(RuntimeInitializeStage stage) {
    std::vector<std::string> names;
    for (const auto& entry : HooksOf(stage)) names.push_back(entry.name);
    return names;
}

}  // namespace Zeltra
