#include "Platform/Packages/Chunks/ChunkIndex.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zstd.h>

#include <concepts>
#include <unordered_set>

namespace Kelvane::Packages {

namespace {

class Writer {
public:
    template <std::unsigned_integral T>
    void Put(T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i) _bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void PutBytes(std::span<const std::uint8_t> bytes) { _bytes.insert(_bytes.end(), bytes.begin(), bytes.end()); }
    std::vector<std::uint8_t> Take() { return std::move(_bytes); }

private:
    std::vector<std::uint8_t> _bytes;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

    template <class T>
    T Get(const char* what) {
        const auto bytes = Take(sizeof(T), what);
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
        return value;
    }
    std::span<const std::uint8_t> Take(std::size_t count, const char* what) {
        if (_bytes.size() - _position < count)
            throw ChunkIndexFormatException(fmt::format("the chunk index is truncated in {}", what));
        const auto taken = _bytes.subspan(_position, count);
        _position += count;
        return taken;
    }
    bool AtEnd() const noexcept { return _position == _bytes.size(); }
    // What is left can hold `count` items of at least `each` bytes.
    void RequireRoom(std::uint64_t count, std::size_t each, const char* what) const {
        if (count > (_bytes.size() - _position) / each)
            throw ChunkIndexFormatException(fmt::format("the chunk index is truncated in {}", what));
    }

private:
    std::span<const std::uint8_t> _bytes;
    std::size_t _position = 0;
};

[[noreturn]] void Refuse(const std::string& why) { throw ChunkIndexFormatException("the chunk index " + why); }

void SetOffsets(ChunkIndex& index, std::size_t encodedLength) {
    std::uint64_t stored = 0;
    std::uint64_t plain = 0;
    for (auto& chunk : index.chunks) {
        chunk.storedOffset = stored;
        chunk.plainOffset = plain;
        stored += chunk.storedSize;
        plain += chunk.plainSize;
    }
    index.chunkAreaOffset = ChunkIndexCodec::HeaderSize + encodedLength;
}

void CheckChunk(const Chunk& chunk, std::size_t number) {
    if (chunk.plainSize == 0 || chunk.plainSize > ChunkIndexCodec::MaxChunkPlainSize)
        Refuse(fmt::format("gives chunk {} a plain size of {} bytes (1 to {} allowed)", number, chunk.plainSize,
                           ChunkIndexCodec::MaxChunkPlainSize));
    if (chunk.storedSize == 0 || chunk.storedSize > ZSTD_compressBound(chunk.plainSize))
        Refuse(fmt::format("gives chunk {} a stored size of {} bytes, more than {} plain bytes can take", number,
                           chunk.storedSize, chunk.plainSize));
}

}  // namespace

std::uint64_t ChunkIndex::StoredChunkBytes() const {
    return chunks.empty() ? 0 : chunks.back().storedOffset + chunks.back().storedSize;
}

std::uint64_t ChunkIndex::PlainBytes() const {
    return chunks.empty() ? 0 : chunks.back().plainOffset + chunks.back().plainSize;
}

const ChunkEntry* ChunkIndex::FindEntry(std::string_view location) const {
    for (const auto& entry : entries)
        if (entry.location == location) return &entry;
    return nullptr;
}

namespace ChunkIndexCodec {

std::vector<std::uint8_t> Encode(const ChunkIndex& index) {
    Writer writer;
    writer.Put(IndexMagic);
    writer.Put(Version);
    writer.Put(static_cast<std::uint16_t>(index.nonce.size()));
    writer.PutBytes(index.nonce);
    writer.Put(static_cast<std::uint32_t>(index.chunks.size()));
    for (const auto& chunk : index.chunks) {
        writer.Put(chunk.storedSize);
        writer.Put(chunk.plainSize);
        writer.PutBytes(chunk.sha256);
    }
    writer.Put(static_cast<std::uint32_t>(index.entries.size()));
    for (const auto& entry : index.entries) {
        writer.Put(static_cast<std::uint16_t>(entry.location.size()));
        writer.PutBytes(std::span(reinterpret_cast<const std::uint8_t*>(entry.location.data()), entry.location.size()));
        writer.Put(entry.plainOffset);
        writer.Put(entry.size);
    }
    return writer.Take();
}

ChunkIndex Decode(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    if (reader.Get<std::uint32_t>("its magic") != IndexMagic) Refuse("does not start with its magic");
    if (const auto version = reader.Get<std::uint32_t>("its version"); version != Version)
        Refuse(fmt::format("is of version {}; this launcher reads version {} (a newer launcher is needed)", version,
                           Version));
    ChunkIndex index;
    const auto nonce = reader.Take(reader.Get<std::uint16_t>("the nonce length"), "the nonce");
    index.nonce.assign(nonce.begin(), nonce.end());
    const auto chunkCount = reader.Get<std::uint32_t>("the chunk count");
    reader.RequireRoom(chunkCount, 40, "the chunks");
    index.chunks.resize(chunkCount);
    for (std::size_t i = 0; i < chunkCount; ++i) {
        auto& chunk = index.chunks[i];
        chunk.storedSize = reader.Get<std::uint32_t>("a chunk");
        chunk.plainSize = reader.Get<std::uint32_t>("a chunk");
        const auto hash = reader.Take(chunk.sha256.size(), "a chunk");
        std::copy(hash.begin(), hash.end(), chunk.sha256.begin());
        CheckChunk(chunk, i);
    }
    const auto entryCount = reader.Get<std::uint32_t>("the entry count");
    reader.RequireRoom(entryCount, 18, "the entries");
    index.entries.resize(entryCount);
    std::unordered_set<std::string_view> seen;
    for (auto& entry : index.entries) {
        const auto location = reader.Take(reader.Get<std::uint16_t>("an entry"), "an entry");
        entry.location.assign(location.begin(), location.end());
        entry.plainOffset = reader.Get<std::uint64_t>("an entry");
        entry.size = reader.Get<std::uint64_t>("an entry");
    }
    if (!reader.AtEnd()) Refuse("has bytes after its last entry");
    SetOffsets(index, bytes.size());
    const auto plainBytes = index.PlainBytes();
    for (const auto& entry : index.entries) {
        if (entry.location.empty()) Refuse("holds an entry without a location");
        if (!seen.insert(entry.location).second) Refuse(fmt::format("names '{}' twice", entry.location));
        if (entry.plainOffset > plainBytes || entry.size > plainBytes - entry.plainOffset)
            Refuse(fmt::format("places '{}' outside the bundle's {} plain bytes", entry.location, plainBytes));
    }
    return index;
}

std::uint32_t IndexLengthInHeader(std::span<const std::uint8_t> header) {
    Reader reader(header);
    if (reader.Get<std::uint32_t>("the bundle header") != BundleMagic)
        Refuse("is not there: the bundle does not start with the chunked bundle magic");
    return reader.Get<std::uint32_t>("the bundle header");
}

std::array<std::uint8_t, HeaderSize> Header(std::uint32_t indexLength) {
    std::array<std::uint8_t, HeaderSize> header{};
    for (std::size_t i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(BundleMagic >> (8 * i));
        header[4 + i] = static_cast<std::uint8_t>(indexLength >> (8 * i));
    }
    return header;
}

ChunkHash HashOf(std::span<const std::uint8_t> plain) {
    ChunkHash hash{};
    unsigned int length = 0;
    if (EVP_Digest(plain.data(), plain.size(), hash.data(), &length, EVP_sha256(), nullptr) != 1)
        throw InvalidOperationException("SHA-256 failed");
    return hash;
}

}  // namespace ChunkIndexCodec

}  // namespace Kelvane::Packages
