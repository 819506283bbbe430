/*
 * Replaces a file in one step: the bytes go to a temporary beside the target, which is synced and
 * then renamed over it, so readers find the old content or the new. A failed write removes its
 * temporary and rethrows; one left by a process that died is found by RemoveStaleTemporaries
 * through the process id in its name.
 */
#include "Platform/Zeltra/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/FileStream.h"

namespace Zeltra::AtomicFile {

namespace {

// "<file name>.tmp.": the temporary files of a target are named this, then "<pid>.<counter>".
std::string TemporaryPrefix(const std::filesystem::path& target) { return target.filename().string() + ".tmp."; }

// The pid separates processes and the counter separates writes within one, as in
// "save.dat.tmp.1234.0". It shares the target's directory because rename cannot cross file
// systems.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto name = TemporaryPrefix(target) + std::to_string(::getpid()) + "." + std::to_string(counter++);
    return target.parent_path() / name;
}

// Signal 0 only tests for existence. Errors other than ESRCH, such as EPERM for another user's
// process, count as running.
bool IsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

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
        // Must precede the rename, or a crash could leave the target's name on incomplete data.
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
    // The rename changes the directory, which needs its own sync to survive a power loss.
    SyncDirectory(target.parent_path());
}

void RemoveStaleTemporaries(const std::filesystem::path& target) noexcept {
    try {
        const auto prefix = TemporaryPrefix(target);
        const auto directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            const auto name = entry.path().filename().string();
            if (!name.starts_with(prefix)) continue;
            const auto owner = name.substr(prefix.size(), name.find('.', prefix.size()) - prefix.size());
            if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos) continue;
            const auto pid = static_cast<pid_t>(std::stol(owner));
            // This process's own temporaries are spared, since another thread may still be writing
            // one.
            if (pid != ::getpid() && !IsRunning(pid)) std::filesystem::remove(entry.path(), error);
        }
    } catch (...) {
        // Tidying up is best effort.
    }
}

void Write(const std::filesystem::path& target, std::string_view text) {
    Write(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace Zeltra::AtomicFile
