#pragma once
// What a delta download of a chunked bundle fetches and what it takes from the device. Every chunk of the new
// bundle's index that some chunked bundle on the device already holds (any version, cached or built in: a bundle
// beside its chunk index file) is read from there; the others are fetched from the stored bundle on the server as
// byte ranges (what the scheme needs to decrypt them), adjacent ranges merged. File work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Packages/Chunks/ChunkIndex.h"
#include "Platform/Packages/IRangeCipher.h"
#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages::Delta {

// A chunk found in a bundle on the device.
struct HeldChunk {
    std::filesystem::path bundlePath;
    std::vector<std::uint8_t> nonce;
    // Where its stored bytes lie in that bundle's plain bytes.
    StoredSpan stored;
};

// Chunks by their plain SHA-256 and sizes (stored size in the high half, plain size in the low).
using ChunkKey = std::pair<ChunkHash, std::uint64_t>;
using HeldChunks = std::map<ChunkKey, HeldChunk>;
ChunkKey KeyOf(const Chunk& chunk);

// Adds the chunks of the bundle file with that index file; an unreadable or unsound index, or a bundle too short
// for it, adds nothing.
void AddHeldChunks(HeldChunks& held, const std::filesystem::path& bundlePath, const std::filesystem::path& indexPath);
// The chunks of every bundle under the roots that has its chunk index beside it, but those of `exclude`.
HeldChunks HeldChunksUnder(const std::vector<std::filesystem::path>& roots, const std::string& exclude);

// The stored bytes to read for some plain bytes of a stored file (IRangeCipher::Needed).
using NeededSpan = std::function<StoredSpan(StoredSpan)>;

struct DeltaPlan {
    ManifestBundle bundle;
    ChunkIndex index;
    std::vector<std::uint8_t> indexBytes;
    // Per chunk of the index: where the device holds it; nothing for a chunk to fetch.
    std::vector<std::optional<HeldChunk>> held;
    // The stored byte ranges to fetch, in order, none touching another.
    std::vector<StoredSpan> ranges;

    std::uint64_t FetchBytes() const;
};

// The fetched ranges are held in memory until the rebuild: a delta of more than this is downloaded whole (streamed
// to disk) instead.
inline constexpr std::uint64_t MaxFetchBytes = 64ULL << 20;

// The plan for `bundle` given its index; nothing when `held` has none of its chunks, fetching the ranges would
// cost as much as the whole file, or more than MaxFetchBytes. Raises ChunkIndexFormatException for an index that is not sound or places
// chunks past the bundle's size.
std::optional<DeltaPlan> PlanDelta(const ManifestBundle& bundle, std::vector<std::uint8_t> indexBytes,
                                   const HeldChunks& held, const NeededSpan& needed);

}  // namespace Kelvane::Packages::Delta
