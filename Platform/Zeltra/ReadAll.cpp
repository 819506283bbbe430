/*
 * Reads a whole file into a byte vector or a string through one template over POSIX read(). It
 * goes on until read() reports the end, so a file that grows meanwhile is still read on, and
 * failures leave as exceptions carrying the path and the system's error text.
 */
#include "Platform/Zeltra/ReadAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Async/Exceptions.h"

namespace Zeltra {

namespace {

// The error code comes in as an argument because building the message could overwrite errno.
[[noreturn]] void Raise(const char* what, const std::filesystem::path& path, int error) {
    const std::string message = std::string(what) + " '" + path.string() + "': " + std::strerror(error);
    if (error == ENOENT) throw Kelvane::FileNotFoundException(message);
    throw Kelvane::IOException(message);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() { ::close(_fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return _fd; }

private:
    int _fd;
};

template <class Buffer>
Buffer Read(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Raise("Could not open", path, errno);
    const Descriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) Raise("Could not read", path, errno);
    if (S_ISDIR(info.st_mode)) Raise("Could not read", path, EISDIR);

    // The size a regular file has now is a hint for the first allocation, never a limit.
    constexpr std::size_t Chunk = 64 * 1024;
    Buffer bytes;
    std::size_t filled = 0;
    // The extra byte leaves room for the read that finds the end: a 10-byte file gets 11 bytes,
    // fills 10, and the next read returns 0 without growing the buffer.
    bytes.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : Chunk);
    while (true) {
        // A full buffer must grow first, since a read of zero bytes returns 0 and would pass for
        // the end of the file.
        if (filled == bytes.size()) bytes.resize(bytes.size() + std::max(Chunk, bytes.size() / 2));
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("Could not read", path, errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) { return Read<std::vector<std::uint8_t>>(path); }

std::string ReadAllText(const std::filesystem::path& path) { return Read<std::string>(path); }

}  // namespace Zeltra
