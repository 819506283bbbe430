// Decodes arbitrary bytes as a chunk index (chunked bundles' and the files beside them). Only the decoder's
// refusal may come out; an index it accepts has its chunks end to end, its entries within the plain bytes, finds
// each entry by its location, and encodes back to the very same bytes. Anything else, a refusal whose message
// outgrows the input, and every over-read or oversized allocation, crashes the run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Platform/Packages/Chunks/ChunkIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Kelvane::Packages;
    const std::span<const std::uint8_t> bytes(data, size);
    ChunkIndex index;
    try {
        index = ChunkIndexCodec::Decode(bytes);
    } catch (const ChunkIndexFormatException& error) {
        if (error.Message().size() > 2 * size + 1024) std::abort();
        return 0;
    }
    std::uint64_t stored = 0;
    std::uint64_t plain = 0;
    for (const auto& chunk : index.chunks) {
        if (chunk.storedOffset != stored || chunk.plainOffset != plain) std::abort();
        if (chunk.plainSize == 0 || chunk.plainSize > ChunkIndexCodec::MaxChunkPlainSize) std::abort();
        stored += chunk.storedSize;
        plain += chunk.plainSize;
    }
    if (index.StoredChunkBytes() != stored || index.PlainBytes() != plain) std::abort();
    if (index.chunkAreaOffset != ChunkIndexCodec::HeaderSize + size) std::abort();
    for (const auto& entry : index.entries) {
        if (entry.plainOffset + entry.size > plain || entry.plainOffset + entry.size < entry.plainOffset) std::abort();
        if (index.FindEntry(entry.location) != &entry) std::abort();
    }
    const auto encoded = ChunkIndexCodec::Encode(index);
    if (!std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end())) std::abort();
    return 0;
}
