#pragma once
// The plain bytes of a chunked bundle (Platform/Packages/Chunks/ChunkIndex.h) from its entries: the entries' bytes
// one after another, cut into content-defined chunks, each compressed with zstd on its own.
//
// Cut points come from a rolling hash over the bytes (a gear hash: a cut where its low bits are zero, between a
// least and a largest chunk size), so an insertion or a replaced file moves the cuts only near the change and the
// chunks after it are the same as before. An entry of at least LargeEntry bytes starts and ends chunks of its
// own; smaller entries share chunks. The same entries always give the same bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Packages/Chunks/ChunkIndex.h"

namespace Kelvane::Packages {

struct ChunkedEntry {
    std::string location;
    std::vector<std::uint8_t> bytes;
};

struct ChunkingLimits {
    std::uint32_t minSize = 16 * 1024;
    // A cut where the hash's low bits under this mask are zero: on average one per 64 KiB past the least size.
    std::uint64_t mask = (1U << 16) - 1;
    std::uint32_t maxSize = 256 * 1024;
    std::uint64_t largeEntry = 64 * 1024;
    int compressionLevel = 9;
};

struct ChunkedBundleBytes {
    // Header, index, chunks: what the scheme encrypts into the stored file.
    std::vector<std::uint8_t> plain;
    // The index alone, as published beside the bundle.
    std::vector<std::uint8_t> index;
};

class ChunkedBundleWriter {
public:
    ChunkedBundleWriter() = delete;

    // The cut points (chunk ends) of `bytes` under `limits`.
    static std::vector<std::size_t> Cuts(std::span<const std::uint8_t> bytes, const ChunkingLimits& limits = {});
    // `nonce` is recorded in the index (the bundle's own; empty for the scheme's fixed one).
    static ChunkedBundleBytes Write(const std::vector<ChunkedEntry>& entries, std::vector<std::uint8_t> nonce,
                                    const ChunkingLimits& limits = {});
    // The same bundle with `nonce` recorded in its index in place of the one it names (the chunks stay).
    static ChunkedBundleBytes WithNonce(const ChunkedBundleBytes& bundle, std::vector<std::uint8_t> nonce);
};

}  // namespace Kelvane::Packages
