#pragma once
// A seekable stream over a file (POSIX descriptor, unbuffered).

#include <filesystem>
#include <string>

#include "Platform/Zeltra/Files/Stream.h"

namespace Zeltra {

enum class FileMode { Open, Create, CreateNew };
enum class FileAccess { Read, Write, ReadWrite };
enum class FileShare { None, Read, ReadWrite };

class FileStream : public Stream {
public:
    // Raises FileNotFoundException for a missing file opened with FileMode::Open, IOException otherwise.
    FileStream(const std::filesystem::path& path, FileMode mode, FileAccess access, FileShare share = FileShare::Read);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::size_t Read(std::span<std::uint8_t> buffer) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Position() const override { return _position; }
    std::int64_t Length() const override;
    void Close() override;

    // Appends bytes at the current position; raises IOException on failure.
    void Write(std::span<const std::uint8_t> bytes);
    // Flushes written data to the storage device.
    void Sync();

    const std::filesystem::path& Path() const noexcept { return _path; }

private:
    std::filesystem::path _path;
    int _fd = -1;
    std::int64_t _position = 0;
};

}  // namespace Zeltra
