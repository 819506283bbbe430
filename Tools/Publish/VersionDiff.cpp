#include "Tools/Publish/VersionDiff.h"

#include <algorithm>

#include "Platform/Zeltra/Files/ReadAll.h"

namespace Kelvane::Packages {

std::uint64_t VersionDiff::FetchBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& bundle : bundles) bytes += bundle.fetchBytes;
    return bytes;
}

std::uint64_t VersionDiff::WholeBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& bundle : bundles) bytes += bundle.wholeBytes;
    return bytes;
}

VersionDiff VersionDiffer::Compare(const std::filesystem::path& directory, const PackageManifest& from,
                                   const PackageManifest& to, const Delta::NeededSpan& needed) {
    Delta::HeldChunks held;
    for (const auto& bundle : from.bundles)
        if (bundle.layout == BundleLayout::Chunked)
            Delta::AddHeldChunks(held, directory / bundle.fileName, directory / bundle.chunkIndex.fileName);
    VersionDiff diff;
    for (const auto& bundle : to.bundles) {
        if (std::ranges::find(from.bundles, bundle.fileName, &ManifestBundle::fileName) != from.bundles.end()) continue;
        BundleDiff row{.fileName = bundle.fileName,
                       .wholeBytes = static_cast<std::uint64_t>(bundle.size),
                       .fetchBytes = static_cast<std::uint64_t>(bundle.size)};
        if (bundle.layout == BundleLayout::Chunked) {
            auto indexBytes = Zeltra::ReadAll(directory / bundle.chunkIndex.fileName);
            const auto index = ChunkIndexCodec::Decode(indexBytes);
            row.chunks = index.chunks.size();
            row.missingChunks = static_cast<std::size_t>(std::ranges::count_if(
                index.chunks, [&](const Chunk& chunk) { return !held.contains(Delta::KeyOf(chunk)); }));
            row.fetchBytes += indexBytes.size();
            if (const auto plan = Delta::PlanDelta(bundle, std::move(indexBytes), held, needed)) {
                row.fetchBytes = plan->FetchBytes() + plan->indexBytes.size();
                row.ranges = plan->ranges.size();
            }
        }
        diff.bundles.push_back(row);
    }
    return diff;
}

}  // namespace Kelvane::Packages
