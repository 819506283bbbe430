/*
 * Writes the bytes to a temporary file beside the target, flushes it to disk and renames it over
 * the target. Being in the same directory keeps the rename within one file system, where it
 * replaces the name in one step.
 */
#include "SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "PackCommand.h"

namespace Kelvane::Pack {

void WriteSecretFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path temp = target.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw CommandError(fmt::format("cannot create '{}': {}", temp.string(), std::strerror(errno)));
    ::fchmod(fd, 0600);  // an existing temp file keeps its mode under O_CREAT
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data, so the loop continues from the bytes already
        // done.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The error number is saved first, as close and unlink may change it.
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw CommandError(fmt::format("cannot write '{}': {}", temp.string(), std::strerror(error)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw CommandError(fmt::format("cannot write '{}': {}", target.string(), std::strerror(error)));
    }
}

}  // namespace Kelvane::Pack
