#include "Platform/Zeltra/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/FileStream.h"

namespace Zeltra::AtomicFile {

namespace {

std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    auto name = target.filename().string();
    name += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    return target.parent_path() / name;
}

void SyncDirectory(const std::filesystem::path& directory) {
    const auto path = directory.empty() ? std::filesystem::path(".") : directory;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // Some file systems do not allow it; the rename itself is still atomic.
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void Write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    const auto temporary = TemporaryBeside(target);
    try {
        FileStream out(temporary, FileMode::CreateNew, FileAccess::Write, FileShare::None);
        out.Write(bytes);
        out.Sync();
        out.Close();
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throw Kelvane::IOException("Could not replace '" + target.string() + "': " + std::strerror(errno));
        }
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    SyncDirectory(target.parent_path());
}

void Write(const std::filesystem::path& target, std::string_view text) {
    Write(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace Zeltra::AtomicFile
