#include "Platform/Packages/Chunks/ChunkedBundle.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

namespace {

struct DecompressionContext {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ~DecompressionContext() { ZSTD_freeDCtx(context); }
};

}  // namespace

StoredFile::StoredFile(const std::filesystem::path& path, const IRangeCipher& cipher, std::vector<std::uint8_t> nonce)
    : _path(path), _cipher(cipher), _nonce(std::move(nonce)) {
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (_fd < 0 || ::fstat(_fd, &status) != 0) {
        const int error = errno;
        if (_fd >= 0) ::close(_fd);
        const auto message = fmt::format("Could not open '{}': {}", path.string(), std::strerror(error));
        if (error == ENOENT) throw FileNotFoundException(message);
        throw IOException(message);
    }
    _size = static_cast<std::uint64_t>(status.st_size);
}

StoredFile::~StoredFile() { ::close(_fd); }

std::span<const std::uint8_t> StoredFile::Read(StoredSpan plain, std::vector<std::uint8_t>& buffer) const {
    const auto needed = _cipher.Needed(plain);
    if (needed.End() > _size || needed.End() < needed.offset)
        throw IOException(fmt::format("'{}' holds {} bytes; bytes {} to {} lie past its end", _path.string(), _size,
                                      plain.offset, plain.End()));
    if (buffer.size() < needed.length) buffer.resize(needed.length);
    const auto stored = std::span(buffer).first(needed.length);
    for (std::size_t done = 0; done < stored.size();) {
        const auto got =
            ::pread(_fd, stored.data() + done, stored.size() - done, static_cast<off_t>(needed.offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw IOException(fmt::format("Could not read '{}': {}", _path.string(),
                                          got == 0 ? "the file ended early" : std::strerror(errno)));
        done += static_cast<std::size_t>(got);
    }
    return _cipher.DecryptInPlace(stored, needed, plain, _nonce);
}

std::vector<std::uint8_t> StoredFile::Read(StoredSpan plain) const {
    std::vector<std::uint8_t> buffer;
    const auto bytes = Read(plain, buffer);
    if (bytes.data() == buffer.data() && bytes.size() == buffer.size()) return buffer;
    return {bytes.begin(), bytes.end()};
}

void DecompressChunkInto(std::span<const std::uint8_t> stored, const Chunk& chunk, std::span<std::uint8_t> plain) {
    thread_local DecompressionContext decompression;
    const auto size =
        ZSTD_decompressDCtx(decompression.context, plain.data(), plain.size(), stored.data(), stored.size());
    if (ZSTD_isError(size) || size != chunk.plainSize || plain.size() != chunk.plainSize)
        throw InvalidOperationException(
            fmt::format("a chunk at stored offset {} does not decompress to its {} bytes ({})", chunk.storedOffset,
                        chunk.plainSize, ZSTD_isError(size) ? ZSTD_getErrorName(size) : "another size"));
}

std::vector<std::uint8_t> DecompressChunk(std::span<const std::uint8_t> stored, const Chunk& chunk) {
    std::vector<std::uint8_t> plain(chunk.plainSize);
    DecompressChunkInto(stored, chunk, plain);
    return plain;
}

ChunkedBundle::ChunkedBundle(const std::filesystem::path& path, const IRangeCipher& cipher,
                             std::vector<std::uint8_t> nonce)
    : _file(std::make_unique<StoredFile>(path, cipher, std::move(nonce))) {
    const auto header = _file->Read(StoredSpan{0, ChunkIndexCodec::HeaderSize});
    const auto length = ChunkIndexCodec::IndexLengthInHeader(header);
    _indexBytes = _file->Read(StoredSpan{ChunkIndexCodec::HeaderSize, length});
    _index = ChunkIndexCodec::Decode(_indexBytes);
    if (_index.BundlePlainBytes() > _file->Size())
        throw ChunkIndexFormatException(fmt::format(
            "the chunk index places chunks past the end of the {} bytes of '{}'", _file->Size(), path.string()));
}

// The chunks that overlap the entry are read in stored ranges of about ReadGroup bytes; each chunk is decompressed
// and its part copied into the entry's bytes, so a large entry costs little beyond itself.
std::optional<std::vector<std::uint8_t>> ChunkedBundle::ReadEntry(std::string_view location) const {
    constexpr std::uint64_t ReadGroup = 1U << 20;
    const auto* entry = _index.FindEntry(location);
    if (entry == nullptr) return std::nullopt;
    std::vector<std::uint8_t> bytes(entry->size);
    if (entry->size == 0) return bytes;
    const auto& chunks = _index.chunks;
    const auto end = entry->plainOffset + entry->size;
    auto first = std::upper_bound(chunks.begin(), chunks.end(), entry->plainOffset,
                                  [](std::uint64_t offset, const Chunk& chunk) { return offset < chunk.plainOffset; });
    --first;  // the chunk holding the entry's first byte (the first chunk starts at 0)
    const auto last = std::lower_bound(
        first, chunks.end(), end, [](const Chunk& chunk, std::uint64_t offset) { return chunk.plainOffset < offset; });
    // The read buffer stays with the thread (up to a few groups' worth): the next load pays no fresh pages for it.
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.capacity() > 4 * ReadGroup) std::vector<std::uint8_t>().swap(buffer);
    for (auto group = first; group != last;) {
        auto groupEnd = group + 1;
        while (groupEnd != last && groupEnd->storedOffset + groupEnd->storedSize - group->storedOffset <= ReadGroup)
            ++groupEnd;
        const auto storedStart = group->storedOffset;
        const auto storedEnd = (groupEnd - 1)->storedOffset + (groupEnd - 1)->storedSize;
        const auto stored = _file->Read({_index.chunkAreaOffset + storedStart, storedEnd - storedStart}, buffer);
        for (auto chunk = group; chunk != groupEnd; ++chunk) {
            const auto storedChunk = stored.subspan(chunk->storedOffset - storedStart, chunk->storedSize);
            const auto from = std::max(entry->plainOffset, chunk->plainOffset);
            const auto to = std::min(end, chunk->plainOffset + chunk->plainSize);
            auto into = std::span(bytes).subspan(from - entry->plainOffset, to - from);
            if (to - from == chunk->plainSize) {  // the whole chunk is the entry's: straight into its bytes
                DecompressChunkInto(storedChunk, *chunk, into);
                continue;
            }
            const auto plain = DecompressChunk(storedChunk, *chunk);
            std::copy(plain.begin() + static_cast<std::ptrdiff_t>(from - chunk->plainOffset),
                      plain.begin() + static_cast<std::ptrdiff_t>(to - chunk->plainOffset), into.begin());
        }
        group = groupEnd;
    }
    return bytes;
}

}  // namespace Kelvane::Packages
