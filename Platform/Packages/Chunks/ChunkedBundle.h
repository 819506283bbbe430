#pragma once
// Reading a chunked bundle (ChunkIndex.h) from its stored file: the header and the index, then for an entry only
// the chunks that hold its bytes, read a few at a time as one stored range, decrypted, each decompressed on its own.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/Packages/Chunks/ChunkIndex.h"
#include "Platform/Packages/IRangeCipher.h"

namespace Kelvane::Packages {

// Plain byte ranges of one stored file, read with pread and decrypted by its scheme's range cipher.
class StoredFile {
public:
    // Raises FileNotFoundException / IOException when the file cannot be opened.
    StoredFile(const std::filesystem::path& path, const IRangeCipher& cipher, std::vector<std::uint8_t> nonce);
    ~StoredFile();
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    std::uint64_t Size() const noexcept { return _size; }
    // The plain bytes of the range, read and decrypted in `buffer` (which grows as needed). Raises IOException when
    // the range lies past the file or the read fails.
    std::span<const std::uint8_t> Read(StoredSpan plain, std::vector<std::uint8_t>& buffer) const;
    // The same in a buffer of their own.
    std::vector<std::uint8_t> Read(StoredSpan plain) const;

private:
    std::filesystem::path _path;
    const IRangeCipher& _cipher;
    std::vector<std::uint8_t> _nonce;
    int _fd = -1;
    std::uint64_t _size = 0;
};

// A chunk's plain bytes from its stored ones; raises InvalidOperationException when they are no zstd frame of the
// chunk's plain size.
std::vector<std::uint8_t> DecompressChunk(std::span<const std::uint8_t> stored, const Chunk& chunk);
// The same into `plain`, which has the chunk's plain size.
void DecompressChunkInto(std::span<const std::uint8_t> stored, const Chunk& chunk, std::span<std::uint8_t> plain);

class ChunkedBundle {
public:
    // Reads the header and the index. Raises IOException (unreadable) or ChunkIndexFormatException.
    ChunkedBundle(const std::filesystem::path& path, const IRangeCipher& cipher, std::vector<std::uint8_t> nonce);

    const ChunkIndex& Index() const noexcept { return _index; }
    // The index as the bundle holds it (the bytes of its chunk index file).
    const std::vector<std::uint8_t>& IndexBytes() const noexcept { return _indexBytes; }
    // The entry's plain bytes; nothing when the bundle holds no such location.
    std::optional<std::vector<std::uint8_t>> ReadEntry(std::string_view location) const;

private:
    std::unique_ptr<StoredFile> _file;
    std::vector<std::uint8_t> _indexBytes;
    ChunkIndex _index;
};

}  // namespace Kelvane::Packages
