#include "Tools/Publish/ChunkedBundleWriter.h"

#include <fmt/format.h>
#include <zstd.h>

#include <array>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

namespace {

// 256 fixed pseudo-random words (splitmix64 from a fixed seed): part of the format's cut rule, never changed.
constexpr std::array<std::uint64_t, 256> GearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = 0x6b656c76616e6531ULL;
    for (auto& word : table) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        word = z ^ (z >> 31);
    }
    return table;
}
constexpr auto Gear = GearTable();

struct CompressionContext {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ~CompressionContext() { ZSTD_freeCCtx(context); }
};

std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> plain, int level) {
    thread_local CompressionContext compression;
    std::vector<std::uint8_t> stored(ZSTD_compressBound(plain.size()));
    const auto size =
        ZSTD_compressCCtx(compression.context, stored.data(), stored.size(), plain.data(), plain.size(), level);
    if (ZSTD_isError(size)) throw InvalidOperationException(fmt::format("zstd failed: {}", ZSTD_getErrorName(size)));
    stored.resize(size);
    return stored;
}

// The stretches chunked on their own: each large entry, and each run of small entries between them.
std::vector<std::pair<std::size_t, std::size_t>> Stretches(const std::vector<ChunkedEntry>& entries,
                                                           std::uint64_t largeEntry) {
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    std::size_t start = 0;
    std::size_t position = 0;
    for (const auto& entry : entries) {
        if (entry.bytes.size() >= largeEntry) {
            if (position > start) stretches.emplace_back(start, position);
            stretches.emplace_back(position, position + entry.bytes.size());
            start = position + entry.bytes.size();
        }
        position += entry.bytes.size();
    }
    if (position > start) stretches.emplace_back(start, position);
    return stretches;
}

// Header, index, chunks.
ChunkedBundleBytes Assembled(const ChunkIndex& index, std::span<const std::uint8_t> chunkArea) {
    ChunkedBundleBytes result;
    result.index = ChunkIndexCodec::Encode(index);
    const auto header = ChunkIndexCodec::Header(static_cast<std::uint32_t>(result.index.size()));
    result.plain.reserve(header.size() + result.index.size() + chunkArea.size());
    result.plain.insert(result.plain.end(), header.begin(), header.end());
    result.plain.insert(result.plain.end(), result.index.begin(), result.index.end());
    result.plain.insert(result.plain.end(), chunkArea.begin(), chunkArea.end());
    return result;
}

}  // namespace

std::vector<std::size_t> ChunkedBundleWriter::Cuts(std::span<const std::uint8_t> bytes, const ChunkingLimits& limits) {
    std::vector<std::size_t> cuts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t left = bytes.size() - start;
        std::size_t cut = start + std::min<std::size_t>(left, limits.maxSize);
        if (left > limits.minSize) {
            std::uint64_t hash = 0;
            for (std::size_t i = start + limits.minSize; i < cut; ++i) {
                hash = (hash << 1) + Gear[bytes[i]];
                if ((hash & limits.mask) == 0) {
                    cut = i + 1;
                    break;
                }
            }
        } else {
            cut = bytes.size();
        }
        cuts.push_back(cut);
        start = cut;
    }
    return cuts;
}

ChunkedBundleBytes ChunkedBundleWriter::Write(const std::vector<ChunkedEntry>& entries, std::vector<std::uint8_t> nonce,
                                              const ChunkingLimits& limits) {
    ChunkIndex index;
    index.nonce = std::move(nonce);
    std::vector<std::uint8_t> all;
    for (const auto& entry : entries) {
        index.entries.push_back({.location = entry.location, .plainOffset = all.size(), .size = entry.bytes.size()});
        all.insert(all.end(), entry.bytes.begin(), entry.bytes.end());
    }
    std::vector<std::uint8_t> chunkArea;
    for (const auto& [from, to] : Stretches(entries, limits.largeEntry)) {
        std::size_t start = from;
        for (const auto cut : Cuts(std::span(all).subspan(from, to - from), limits)) {
            const auto plain = std::span(all).subspan(start, from + cut - start);
            const auto stored = Compress(plain, limits.compressionLevel);
            index.chunks.push_back({.storedOffset = chunkArea.size(),
                                    .storedSize = static_cast<std::uint32_t>(stored.size()),
                                    .plainOffset = start,
                                    .plainSize = static_cast<std::uint32_t>(plain.size()),
                                    .sha256 = ChunkIndexCodec::HashOf(plain)});
            chunkArea.insert(chunkArea.end(), stored.begin(), stored.end());
            start = from + cut;
        }
    }
    return Assembled(index, chunkArea);
}

ChunkedBundleBytes ChunkedBundleWriter::WithNonce(const ChunkedBundleBytes& bundle, std::vector<std::uint8_t> nonce) {
    auto index = ChunkIndexCodec::Decode(bundle.index);
    index.nonce = std::move(nonce);
    const auto oldChunkArea = ChunkIndexCodec::HeaderSize + bundle.index.size();
    return Assembled(index, std::span(bundle.plain).subspan(oldChunkArea));
}

}  // namespace Kelvane::Packages
