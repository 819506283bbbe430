#include "Platform/Packages/Delta/DeltaPlan.h"

#include <fmt/format.h>

#include <map>
#include <string_view>

#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/ReadAll.h"

namespace Kelvane::Packages::Delta {

namespace fs = std::filesystem;

ChunkKey KeyOf(const Chunk& chunk) {
    return {chunk.sha256, (static_cast<std::uint64_t>(chunk.storedSize) << 32) | chunk.plainSize};
}

void AddHeldChunks(HeldChunks& held, const fs::path& bundlePath, const fs::path& indexPath) {
    std::error_code missing;
    const auto size = fs::file_size(bundlePath, missing);
    if (missing) return;
    try {
        const auto index = ChunkIndexCodec::Decode(Zeltra::ReadAll(indexPath));
        if (index.BundlePlainBytes() > size) return;
        for (const auto& chunk : index.chunks)
            held.try_emplace(
                KeyOf(chunk),
                HeldChunk{bundlePath, index.nonce, {index.chunkAreaOffset + chunk.storedOffset, chunk.storedSize}});
    } catch (const std::exception&) {
        return;  // the bundle offers nothing
    }
}

HeldChunks HeldChunksUnder(const std::vector<fs::path>& roots, const std::string& exclude) {
    HeldChunks held;
    for (const auto& root : roots) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root, error)) {
            const auto name = entry.path().filename().string();
            if (!name.ends_with(PackageFileNames::ChunkIndexExtension)) continue;
            const auto hash =
                std::string_view(name).substr(0, name.size() - PackageFileNames::ChunkIndexExtension.size());
            const auto bundleName = PackageFileNames::BundleFileName(hash);
            if (bundleName != exclude && PackageFileNames::IsBundleFileName(bundleName))
                AddHeldChunks(held, root / bundleName, entry.path());
        }
    }
    return held;
}

std::uint64_t DeltaPlan::FetchBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& range : ranges) bytes += range.length;
    return bytes;
}

std::optional<DeltaPlan> PlanDelta(const ManifestBundle& bundle, std::vector<std::uint8_t> indexBytes,
                                   const HeldChunks& held, const NeededSpan& needed) {
    DeltaPlan plan;
    plan.bundle = bundle;
    plan.index = ChunkIndexCodec::Decode(indexBytes);
    plan.indexBytes = std::move(indexBytes);
    const auto size = static_cast<std::uint64_t>(bundle.size);
    if (plan.index.BundlePlainBytes() > size)
        throw ChunkIndexFormatException(
            fmt::format("the chunk index places chunks past the end of the {} bytes of '{}'", size, bundle.fileName));
    bool anyHeld = false;
    for (const auto& chunk : plan.index.chunks) {
        const auto found = held.find(KeyOf(chunk));
        if (found != held.end()) {
            plan.held.emplace_back(found->second);
            anyHeld = true;
            continue;
        }
        plan.held.emplace_back();
        auto read = needed({plan.index.chunkAreaOffset + chunk.storedOffset, chunk.storedSize});
        read.length = std::min(read.End(), size) - read.offset;
        if (!plan.ranges.empty() && read.offset <= plan.ranges.back().End()) {
            auto& last = plan.ranges.back();
            last.length = std::max(last.End(), read.End()) - last.offset;
        } else {
            plan.ranges.push_back(read);
        }
    }
    if (!anyHeld || plan.FetchBytes() >= size || plan.FetchBytes() > MaxFetchBytes) return std::nullopt;
    return plan;
}

}  // namespace Kelvane::Packages::Delta
