#include "Platform/Zeltra/Files/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Files/ReadAll.h"

namespace Zeltra::AtomicFile {

namespace {

constexpr const char* CommitSuffix = ".commit";

std::string Failure(const char* what, const std::filesystem::path& path, int error) {
    return fmt::format("Could not {} '{}': {}", what, path.string(), std::strerror(error));
}

[[noreturn]] void Raise(const char* what, const std::filesystem::path& path, int error) {
    throw Kelvane::IOException(Failure(what, path, error));
}

std::filesystem::path DirectoryOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// "<file name>.tmp.": the temporary files of a target are named this, then "<pid>.<token>".
std::string TemporaryPrefix(const std::filesystem::path& target) { return target.filename().string() + ".tmp."; }

std::filesystem::path TemporaryOf(const std::filesystem::path& target, pid_t pid, const std::string& token) {
    return target.parent_path() / fmt::format("{}{}.{}", TemporaryPrefix(target), pid, token);
}

std::string RandomToken() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        throw Kelvane::IOException(fmt::format("Could not name a temporary file: {}", std::strerror(errno)));
    }
    return fmt::format("{:016x}", value);
}

bool IsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

void SyncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // Some file systems do not allow it; the rename itself is still atomic.
    ::fsync(fd);
    ::close(fd);
}

// Syncs `directory` after a rename in it, sharing syncs between threads: a sync that starts after a caller's
// rename covers it, so many files renamed at once into one directory (a download's files) cost a few syncs.
void SyncDirectoryAfterRename(const std::filesystem::path& directory) {
    struct Progress {
        std::uint64_t requested = 0;
        std::uint64_t synced = 0;
        bool syncing = false;
    };
    static std::mutex mutex;
    static std::condition_variable finished;
    static std::map<std::filesystem::path, Progress> directories;
    std::unique_lock lock(mutex);
    auto& progress = directories[directory];
    const auto ticket = ++progress.requested;
    while (progress.synced < ticket) {
        if (progress.syncing) {
            finished.wait(lock);
            continue;
        }
        progress.syncing = true;
        const auto covered = progress.requested;  // every rename with a ticket up to here happened already
        lock.unlock();
        SyncDirectory(directory);
        lock.lock();
        progress.synced = covered;
        progress.syncing = false;
        finished.notify_all();
    }
}

void SyncDirectories(std::span<const std::filesystem::path> targets) {
    std::set<std::filesystem::path> directories;
    for (const auto& target : targets) directories.insert(DirectoryOf(target));
    for (const auto& directory : directories) SyncDirectory(directory);
}

// The mode the new file gets: the kept mode of a regular file at the target, else nullopt (creation mode).
std::optional<mode_t> KeptMode(const std::filesystem::path& target, Permissions permissions) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        Raise("inspect", target, errno);
    }
    if (S_ISDIR(info.st_mode)) Raise("replace", target, EISDIR);
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    const mode_t mode = info.st_mode & 07777;
    return permissions == Permissions::OwnerOnly ? (mode & 0700) : mode;
}

void WriteFully(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Raise("write", path, errno);
        done += static_cast<std::size_t>(n);
    }
}

enum class Sync { Yes, No };

// Creates `temporary` (never an existing file or link), writes and (unless told not to) syncs it. Returns false when
// the name is taken; raises IOException naming the target on any other failure, with the temporary file removed.
bool WriteTemporary(const std::filesystem::path& temporary, const File& file, Sync sync = Sync::Yes) {
    const auto kept = KeptMode(file.target, file.permissions);
    const mode_t creation = kept || file.permissions == Permissions::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        Raise("write", file.target, errno);
    }
    try {
        if (kept && ::fchmod(fd, *kept) != 0) Raise("write", file.target, errno);
        WriteFully(fd, file.bytes, file.target);
        if (sync == Sync::Yes && ::fsync(fd) != 0) Raise("write", file.target, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Raise("write", file.target, error);
    }
    return true;
}

void RemoveAll(std::span<const std::filesystem::path> paths) noexcept {
    for (const auto& path : paths) ::unlink(path.c_str());
}

// Writes every file's temporary, all under one token; on failure none is left.
std::vector<std::filesystem::path> WriteTemporaries(std::span<const File> files, std::string& token,
                                                    Sync sync = Sync::Yes) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        token = RandomToken();
        std::vector<std::filesystem::path> written;
        try {
            bool taken = false;
            for (const auto& file : files) {
                const auto temporary = TemporaryOf(file.target, ::getpid(), token);
                if (!WriteTemporary(temporary, file, sync)) {
                    taken = true;
                    break;
                }
                written.push_back(temporary);
            }
            if (!taken) return written;
        } catch (...) {
            RemoveAll(written);
            throw;
        }
        RemoveAll(written);
    }
    throw Kelvane::IOException(fmt::format("Could not create a temporary file beside '{}': every name tried was taken",
                                           files[0].target.string()));
}

// The commit record of a group: the absolute targets, JSON, itself written atomically.
std::filesystem::path WriteCommitRecord(std::span<const File> files, const std::string& token) {
    nlohmann::json targets = nlohmann::json::array();
    for (const auto& file : files) targets.push_back(std::filesystem::absolute(file.target).string());
    const auto text = targets.dump();
    const auto record = TemporaryOf(files[0].target, ::getpid(), token + CommitSuffix);
    const auto pending = TemporaryOf(files[0].target, ::getpid(), token + ".pending");
    const File recordFile{pending, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())};
    if (!WriteTemporary(pending, recordFile)) Raise("create", pending, EEXIST);
    if (::rename(pending.c_str(), record.c_str()) != 0) {
        const int error = errno;
        ::unlink(pending.c_str());
        Raise("create", record, error);
    }
    SyncDirectory(DirectoryOf(record));
    return record;
}

// The file a rename to `target` replaces: its directory resolved, its last name as given (a link there is
// replaced, not followed).
std::filesystem::path Resolved(const std::filesystem::path& target) {
    const auto absolute = std::filesystem::absolute(target);
    std::error_code error;
    const auto directory = std::filesystem::weakly_canonical(absolute.parent_path(), error);
    return error ? absolute.lexically_normal() : directory / absolute.filename();
}

void RejectSameTargets(std::span<const File> files) {
    std::set<std::filesystem::path> seen;
    for (const auto& file : files) {
        if (!seen.insert(Resolved(file.target)).second) {
            throw Kelvane::ArgumentException(
                fmt::format("'{}' is named twice among the files to write", file.target.string()), "files");
        }
    }
}

struct Stale {
    std::filesystem::path path;
    pid_t pid;
    std::string token;  // for a commit record, without the suffix
    bool commit;
};

// The temporary files of `target` whose process is no longer running.
std::vector<Stale> StaleOf(const std::filesystem::path& target) {
    std::vector<Stale> stale;
    const auto prefix = TemporaryPrefix(target);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(DirectoryOf(target), error)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const auto dot = name.find('.', prefix.size());
        if (dot == std::string::npos) continue;
        const auto owner = name.substr(prefix.size(), dot - prefix.size());
        if (owner.empty() || owner.size() > 9 || owner.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(owner));
        if (pid == ::getpid() || IsRunning(pid)) continue;
        auto token = name.substr(dot + 1);
        const bool commit = token.ends_with(CommitSuffix);
        if (commit) token.resize(token.size() - std::strlen(CommitSuffix));
        stale.push_back({entry.path(), pid, std::move(token), commit});
    }
    return stale;
}

// A regular file of this user: only such files are taken as a killed group's record or temporaries, so another
// user's planted files never move anything.
bool IsOwnRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// Renames the temporary files a killed group left, as its commit record lists them.
void CompleteCommit(const Stale& record) {
    if (!IsOwnRegularFile(record.path)) return;
    nlohmann::json targets;
    try {
        targets = BoundedJson::Parse(ReadAllText(record.path), record.path.string(), 2);
    } catch (const std::exception&) {
        return;  // Not one of ours: removed with the other stale files.
    }
    if (!targets.is_array()) return;
    std::vector<std::filesystem::path> renamed;
    for (const auto& target : targets) {
        if (!target.is_string()) continue;
        const std::filesystem::path path = target.get<std::string>();
        const auto temporary = TemporaryOf(path, record.pid, record.token);
        if (IsOwnRegularFile(temporary) && ::rename(temporary.c_str(), path.c_str()) == 0) renamed.push_back(path);
    }
    SyncDirectories(renamed);
}

}  // namespace

void WriteAll(std::span<const File> files) {
    if (files.empty()) return;
    RejectSameTargets(files);
    std::string token;
    const auto temporaries = WriteTemporaries(files, token);
    std::optional<std::filesystem::path> record;
    if (files.size() > 1) {
        try {
            record = WriteCommitRecord(files, token);
        } catch (...) {
            RemoveAll(temporaries);
            throw;
        }
    }
    std::vector<std::filesystem::path> targets;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(temporaries[i].c_str(), files[i].target.c_str()) != 0) {
            // The file system refused a rename the checks above allowed. Leave no mix: the files renamed so far
            // go with the rest.
            const int error = errno;
            RemoveAll(std::span(temporaries).subspan(i));
            RemoveAll(targets);
            if (record) ::unlink(record->c_str());
            Raise("replace", files[i].target, error);
        }
        targets.push_back(files[i].target);
    }
    SyncDirectories(targets);
    if (record) {
        ::unlink(record->c_str());
        SyncDirectory(DirectoryOf(*record));
    }
}

void Write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, Permissions permissions) {
    const File file{target, bytes, permissions};
    WriteAll(std::span(&file, 1));
}

void WriteUnsynced(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    const File file{target, bytes};
    std::string token;
    const auto temporary = WriteTemporaries(std::span(&file, 1), token, Sync::No).front();
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Raise("replace", target, error);
    }
}

void WriteUnsynced(const std::filesystem::path& target, std::string_view text) {
    WriteUnsynced(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void Write(const std::filesystem::path& target, std::string_view text, Permissions permissions) {
    Write(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), permissions);
}

void Replace(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) Raise("replace", target, errno);
    SyncDirectoryAfterRename(DirectoryOf(target));
}

std::vector<std::string> ReplaceEach(std::span<const Replacement> files) {
    std::vector<std::string> errors(files.size());
    std::set<std::filesystem::path> directories;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(files[i].temporary.c_str(), files[i].target.c_str()) != 0) {
            errors[i] = Failure("replace", files[i].target, errno);
        } else {
            directories.insert(DirectoryOf(files[i].target));
        }
    }
    for (const auto& directory : directories) SyncDirectoryAfterRename(directory);
    return errors;
}

void RemoveStaleTemporaries(std::span<const std::filesystem::path> targets) noexcept {
    try {
        std::vector<Stale> stale;
        for (const auto& target : targets) {
            auto found = StaleOf(target);
            stale.insert(stale.end(), found.begin(), found.end());
        }
        for (const auto& file : stale)
            if (file.commit) CompleteCommit(file);
        for (const auto& file : stale) ::unlink(file.path.c_str());
    } catch (...) {
        // Tidying up is best effort.
    }
}

void RemoveStaleTemporaries(const std::filesystem::path& target) noexcept {
    RemoveStaleTemporaries(std::span(&target, 1));
}

}  // namespace Zeltra::AtomicFile
