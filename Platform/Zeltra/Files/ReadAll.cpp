/*
 * Reads a whole file into a vector or a string through one template, Read, which the public
 * functions all reach. It opens the file, sizes the buffer from the file's current size, then
 * reads until read() returns 0 and trims the buffer to what arrived.
 */
#include "Platform/Zeltra/Files/ReadAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Errors/Exceptions.h"

namespace Zeltra {

namespace {

[[noreturn]] void Raise(const char* what, const std::filesystem::path& path, int error) {
    const std::string message = std::string(what) + " '" + path.string() + "': " + std::strerror(error);
    if (error == ENOENT) throw Kelvane::FileNotFoundException(message);
    throw Kelvane::IOException(message);
}

// Owns the descriptor, so it is closed on every way out of Read, including exceptions from the
// progress callback or an allocation.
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

constexpr std::size_t ProgressStep = 4 * 1024 * 1024;

template <class Buffer>
Buffer Read(const std::filesystem::path& path, const ReadProgress& progress) {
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
    // The extra byte lets the end be seen without growing: a 1000-byte file gets 1001 bytes, the
    // first read fills 1000 and the second, with room for 1, returns 0.
    bytes.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : Chunk);
    while (true) {
        // There must be room before each read, since a read of 0 bytes returns 0 and would pass
        // for the end.
        if (filled == bytes.size()) bytes.resize(bytes.size() + std::max(Chunk, bytes.size() / 2));
        const std::size_t room = bytes.size() - filled;
        const ssize_t n = ::read(fd, bytes.data() + filled, progress ? std::min(room, ProgressStep) : room);
        if (n < 0) {
            if (errno == EINTR) continue;
            Raise("Could not read", path, errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        // The total is the size taken at the start, so the count read can exceed it when the file
        // grows meanwhile.
        if (progress) progress(filled, S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) { return ReadAll(path, nullptr); }

std::string ReadAllText(const std::filesystem::path& path) { return ReadAllText(path, nullptr); }

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path, const ReadProgress& progress) {
    return Read<std::vector<std::uint8_t>>(path, progress);
}

std::string ReadAllText(const std::filesystem::path& path, const ReadProgress& progress) {
    return Read<std::string>(path, progress);
}

}  // namespace Zeltra
