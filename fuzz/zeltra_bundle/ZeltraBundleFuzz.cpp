// Bytes as a downloaded bundle: opened from memory with and without a checksum, every listed asset and scene read.
// Only the system's error kinds may come out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"

namespace {

void ReadEverything(const Zeltra::AssetBundle& bundle) {
    for (const auto& name : bundle.GetAllAssetNames()) {
        bundle.Contains(name);
        bundle.LoadBytes(name);
        bundle.LoadText(name);
    }
    for (const auto& path : bundle.GetAllScenePaths()) bundle.LoadSceneData(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint32_t crc = Zeltra::AssetBundleChecksum::Of(bytes);
    for (const std::uint32_t expected : {0U, crc}) {
        try {
            const auto bundle = Zeltra::AssetBundle::LoadFromMemory(bytes, expected);
            ReadEverything(*bundle);
            bundle->Unload(true);
        } catch (const Kelvane::Exception& error) {
            if (error.Message().size() > 2 * size + 1024) __builtin_trap();  // refused with a bounded message
        }
    }
    return 0;
}
