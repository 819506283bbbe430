#pragma once
// The chunk index of a chunked bundle. A chunked bundle's plain bytes (what its scheme encrypts) are
//
//   u32 magic "KCHB" | u32 index length | the index | chunk 0 | chunk 1 | ...
//
// each chunk an independent zstd frame. The index says where each chunk lies (offsets count from the first chunk),
// its stored (compressed) and plain sizes and the SHA-256 of its plain bytes, and where each entry's bytes lie in
// the plain stream (the chunks' plain bytes one after another). The same index bytes are also published as a file
// of their own beside the bundles, so a client can see what a bundle is made of before it fetches any of it.
//
// Encoding (little-endian): u32 magic "KCIX", u32 version 1, u16 nonce length and the nonce (the bundle's own, as
// its manifest entry has it; empty for the scheme's fixed one), u32 chunk count, per chunk u32 stored size, u32
// plain size, 32 bytes SHA-256; u32 entry count, per entry u16 location length, the location, u64 plain offset,
// u64 size. Nothing follows.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

// Raised for bytes that are not a sound chunk index; the message says what is wrong (without naming the file).
class ChunkIndexFormatException : public InvalidOperationException {
public:
    using InvalidOperationException::InvalidOperationException;
    const char* TypeName() const noexcept override { return "ChunkIndexFormatException"; }
};

using ChunkHash = std::array<std::uint8_t, 32>;

struct Chunk {
    // From the first chunk's first byte.
    std::uint64_t storedOffset = 0;
    std::uint32_t storedSize = 0;
    std::uint64_t plainOffset = 0;
    std::uint32_t plainSize = 0;
    ChunkHash sha256{};
};

struct ChunkEntry {
    std::string location;
    std::uint64_t plainOffset = 0;
    std::uint64_t size = 0;
};

struct ChunkIndex {
    std::vector<std::uint8_t> nonce;
    std::vector<Chunk> chunks;
    std::vector<ChunkEntry> entries;

    // Where the first chunk starts in the bundle's plain bytes: after the magic, the length and the index.
    std::uint64_t chunkAreaOffset = 0;

    std::uint64_t StoredChunkBytes() const;
    std::uint64_t PlainBytes() const;
    // The plain bytes of the whole bundle: header, index and chunks.
    std::uint64_t BundlePlainBytes() const { return chunkAreaOffset + StoredChunkBytes(); }
    const ChunkEntry* FindEntry(std::string_view location) const;
};

namespace ChunkIndexCodec {

inline constexpr std::uint32_t IndexMagic = 0x5849434BU;   // "KCIX" little-endian
inline constexpr std::uint32_t BundleMagic = 0x4248434BU;  // "KCHB" little-endian
inline constexpr std::uint32_t Version = 1;
// A chunk's plain bytes are at most this many, so reading one never needs more.
inline constexpr std::uint32_t MaxChunkPlainSize = 4U << 20;
// Bytes before the index in a bundle's plain bytes.
inline constexpr std::uint32_t HeaderSize = 8;

// The chunk offsets and the chunk area's offset are set from the sizes.
std::vector<std::uint8_t> Encode(const ChunkIndex& index);
// Raises ChunkIndexFormatException: truncated, trailing bytes, wrong magic or version, sizes out of bounds
// (a chunk larger than MaxChunkPlainSize or stored larger than zstd's bound), locations empty or twice, entries
// outside the plain bytes.
ChunkIndex Decode(std::span<const std::uint8_t> bytes);
// The index length a bundle's first HeaderSize plain bytes name; raises ChunkIndexFormatException.
std::uint32_t IndexLengthInHeader(std::span<const std::uint8_t> header);
// The header of a bundle whose index has `indexLength` bytes.
std::array<std::uint8_t, HeaderSize> Header(std::uint32_t indexLength);

ChunkHash HashOf(std::span<const std::uint8_t> plain);

}  // namespace ChunkIndexCodec

}  // namespace Kelvane::Packages
