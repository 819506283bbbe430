// The first byte picks the reader — 'p' a template (parsed, then cloned into the active scene), anything else
// scene data (parsed, loaded and built); the rest is the JSON text. Only the system's error kinds may come out.
// The engine is reset after each input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Engine/Engine.h"
#include "Platform/Zeltra/Scenes/Prefab.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (data[0] == 'p') {
            Zeltra::Prefab::FromJson(text, "fuzz.prefab.json")->InstantiateIn(Zeltra::SceneManager::GetActiveScene());
        } else {
            Zeltra::SceneManager::LoadSceneFromData("Fuzz", text, Zeltra::LoadSceneMode::Single, "fuzz.zeltra");
        }
    } catch (const Kelvane::Exception& error) {
        if (error.Message().size() > 2 * size + 1024) __builtin_trap();  // refused with a bounded message
    }
    Zeltra::Engine::Reset();
    return 0;
}
