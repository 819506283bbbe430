/*
 * Reads and writes a file through one POSIX descriptor, with the position kept in the object
 * instead of the kernel. Read and Write pass that position to pread and pwrite and advance it by
 * the count transferred; Seek only changes the number. The file must therefore be seekable, since
 * pread fails on a pipe. Close sets the descriptor to -1, which Read and Write check first.
 */
#include "Platform/Zeltra/Files/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Errors/Exceptions.h"

namespace Zeltra {

namespace {

// Copies errno first, because building the message may change it. ENOENT becomes
// FileNotFoundException; other causes become IOException.
[[noreturn]] void RaiseIo(const std::string& what, const std::filesystem::path& path) {
    const int error = errno;
    const std::string message = what + " '" + path.string() + "': " + std::strerror(error);
    if (error == ENOENT) throw Kelvane::FileNotFoundException(message);
    throw Kelvane::IOException(message);
}

int OpenFlags(FileMode mode, FileAccess access) {
    int flags = O_CLOEXEC;
    switch (access) {
        case FileAccess::Read: flags |= O_RDONLY; break;
        case FileAccess::Write: flags |= O_WRONLY; break;
        case FileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    switch (mode) {
        case FileMode::Open: break;
        case FileMode::Create: flags |= O_CREAT | O_TRUNC; break;
        // O_EXCL makes open fail with EEXIST when the path exists, where Create would empty that
        // file.
        case FileMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    }
    return flags;
}

}  // namespace

FileStream::FileStream(const std::filesystem::path& path, FileMode mode, FileAccess access, FileShare /*share*/)
    : _path(path) {
    // Sharing is advisory on POSIX: every descriptor may read concurrently.
    _fd = ::open(path.c_str(), OpenFlags(mode, access), 0644);
    if (_fd < 0) RaiseIo("Could not open file", path);
}

FileStream::~FileStream() { Close(); }

void FileStream::Close() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

std::size_t FileStream::Read(std::span<std::uint8_t> buffer) {
    if (_fd < 0) throw Kelvane::InvalidOperationException("Cannot read from a closed file stream.");
    while (true) {
        // An interrupted call (EINTR) is tried again. An empty buffer yields 0, the same result as
        // the end of the file.
        const ssize_t n = ::pread(_fd, buffer.data(), buffer.size(), _position);
        if (n >= 0) {
            _position += n;
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) RaiseIo("Could not read file", _path);
    }
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case SeekOrigin::Begin: base = 0; break;
        case SeekOrigin::Current: base = _position; break;
        case SeekOrigin::End: base = Length(); break;
    }
    // With length 100, an offset of -10 from End gives 90. A target past the end is accepted; a
    // negative one throws before _position changes.
    const std::int64_t target = base + offset;
    if (target < 0) throw Kelvane::IOException("Cannot seek before the start of '" + _path.string() + "'.");
    _position = target;
    return _position;
}

std::int64_t FileStream::Length() const {
    struct stat info {};
    if (_fd < 0 || ::fstat(_fd, &info) != 0) RaiseIo("Could not stat file", _path);
    return info.st_size;
}

void FileStream::Write(std::span<const std::uint8_t> bytes) {
    if (_fd < 0) throw Kelvane::InvalidOperationException("Cannot write to a closed file stream.");
    // pwrite may take fewer bytes than asked: if 6 of 10 are taken, the next turn writes the last
    // 4 at a position 6 further on. On an error, _position stays after the bytes already written.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(_fd, bytes.data() + done, bytes.size() - done, _position);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseIo("Could not write file", _path);
        }
        done += static_cast<std::size_t>(n);
        _position += n;
    }
}

void FileStream::Sync() {
    if (_fd >= 0 && ::fsync(_fd) != 0) RaiseIo("Could not sync file", _path);
}

}  // namespace Zeltra
