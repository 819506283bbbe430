#include "Platform/Packages/Delta/DeltaPlan.h"

#include <fmt/format.h>

#include <map>
#include <string_view>

#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/ReadAll.h"

namespace Kelvane::Packages::Delta {

namespace fs = std::filesystem;

namespace {

using ChunkKey = std::pair<ChunkHash, std::uint64_t>;  // plain SHA-256, stored and plain sizes packed

ChunkKey KeyOf(const Chunk& chunk) {
    return {chunk.sha256, (static_cast<std::uint64_t>(chunk.storedSize) << 32) | chunk.plainSize};
}

// Every chunk of the chunked bundles under the roots, but those of `exclude`; an unreadable or unsound index
// only means its bundle offers nothing.
std::map<ChunkKey, HeldChunk> HeldChunks(const std::vector<fs::path>& roots, const std::string& exclude) {
    std::map<ChunkKey, HeldChunk> held;
    for (const auto& root : roots) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root, error)) {
            const auto name = entry.path().filename().string();
            if (!name.ends_with(PackageFileNames::ChunkIndexExtension)) continue;
            const auto hash =
                std::string_view(name).substr(0, name.size() - PackageFileNames::ChunkIndexExtension.size());
            const auto bundleName = PackageFileNames::BundleFileName(hash);
            const auto bundlePath = root / bundleName;
            if (bundleName == exclude || !PackageFileNames::IsBundleFileName(bundleName)) continue;
            std::error_code missing;
            const auto size = fs::file_size(bundlePath, missing);
            if (missing) continue;
            try {
                const auto index = ChunkIndexCodec::Decode(Zeltra::ReadAll(entry.path()));
                if (index.BundlePlainBytes() > size) continue;
                for (const auto& chunk : index.chunks)
                    held.try_emplace(KeyOf(chunk),
                                     HeldChunk{bundlePath,
                                               index.nonce,
                                               {index.chunkAreaOffset + chunk.storedOffset, chunk.storedSize}});
            } catch (const std::exception&) {
                continue;
            }
        }
    }
    return held;
}

}  // namespace

std::uint64_t DeltaPlan::FetchBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& range : ranges) bytes += range.length;
    return bytes;
}

std::optional<DeltaPlan> PlanDelta(const ManifestBundle& bundle, std::vector<std::uint8_t> indexBytes,
                                   const std::vector<fs::path>& roots, const IRangeCipher& cipher) {
    DeltaPlan plan;
    plan.bundle = bundle;
    plan.index = ChunkIndexCodec::Decode(indexBytes);
    plan.indexBytes = std::move(indexBytes);
    const auto size = static_cast<std::uint64_t>(bundle.size);
    if (plan.index.BundlePlainBytes() > size)
        throw ChunkIndexFormatException(
            fmt::format("the chunk index places chunks past the end of the {} bytes of '{}'", size, bundle.fileName));
    const auto held = HeldChunks(roots, bundle.fileName);
    bool anyHeld = false;
    for (const auto& chunk : plan.index.chunks) {
        const auto found = held.find(KeyOf(chunk));
        if (found != held.end()) {
            plan.held.emplace_back(found->second);
            anyHeld = true;
            continue;
        }
        plan.held.emplace_back();
        auto needed = cipher.Needed({plan.index.chunkAreaOffset + chunk.storedOffset, chunk.storedSize});
        needed.length = std::min(needed.End(), size) - needed.offset;
        if (!plan.ranges.empty() && needed.offset <= plan.ranges.back().End()) {
            auto& last = plan.ranges.back();
            last.length = std::max(last.End(), needed.End()) - last.offset;
        } else {
            plan.ranges.push_back(needed);
        }
    }
    if (!anyHeld || plan.FetchBytes() >= size) return std::nullopt;
    return plan;
}

}  // namespace Kelvane::Packages::Delta
