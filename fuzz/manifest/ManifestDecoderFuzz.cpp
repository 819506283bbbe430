// Decodes arbitrary bytes as a plain package manifest, of format version 1 or 2 (the corpus holds both). Only the decoder's refusal may come out; a manifest it
// accepts keeps the manifest rules, indexes, and encodes back to the very same bytes. Anything else, a refusal
// whose message outgrows the input, and every over-read or oversized allocation, crashes the run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Platform/Packages/Manifest/ManifestCodec.h"
#include "Platform/Packages/PackageFileNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Kelvane::Packages;
    const std::span<const std::uint8_t> bytes(data, size);
    PackageManifest manifest;
    try {
        manifest = ManifestCodec::Decode(bytes);
    } catch (const ManifestFormatException& error) {
        // Messages stay bounded whatever the bytes hold.
        if (error.Message().size() > 2 * size + 1024) std::abort();
        return 0;
    }
    const ManifestIndex index(manifest);
    for (const auto& asset : manifest.assets) {
        if (index.FindAsset(asset.location) == nullptr) std::abort();
        if (!PackageFileNames::IsBundleFileName(index.BundleOf(asset).fileName)) std::abort();
    }
    const auto encoded = ManifestCodec::Encode(manifest);
    if (!std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end())) std::abort();
    return 0;
}
