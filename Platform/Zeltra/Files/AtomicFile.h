#pragma once
// Crash-safe whole-file replacement, for one file or a group of files that must change together.
//
// Each file is written to a temporary file beside its target, created new (O_CREAT|O_EXCL|O_NOFOLLOW) under
// an unpredictable name "<file name>.tmp.<pid>.<random>", synced, and renamed over the target; then the
// directory is synced. A crash at any point leaves the old file or the new one, never a mix.
//
// The rename replaces whatever is at the target: a symbolic link there is replaced by the new file, never
// written through, so a planted link cannot redirect a write. A caller that means to write through a link
// the user placed resolves it first and passes the resolved path.
//
// Permissions: replacing a regular file keeps its permission bits (for an OwnerOnly file, only its owner
// bits). A new file gets 0666 less the umask, or 0600 when OwnerOnly. The temporary file is never readable
// by others while an OwnerOnly file is written.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zeltra::AtomicFile {

enum class Permissions {
    Default,    // new files 0666 less the umask
    OwnerOnly,  // secrets: new files 0600, never readable by group or others
};

struct File {
    std::filesystem::path target;
    std::span<const std::uint8_t> bytes;
    Permissions permissions = Permissions::Default;
};

// Raises IOException naming the file and the cause when any step fails; the target is then unchanged.
void Write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
           Permissions permissions = Permissions::Default);
void Write(const std::filesystem::path& target, std::string_view text, Permissions permissions = Permissions::Default);

// Write without its syncs, for a file whose loss costs only work done again (a cache file its readers check
// against a known hash, a marker whose old value is safe to find): readers still find the old file or the whole
// new one, but after a power loss the target may be the old file, empty or short.
void WriteUnsynced(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void WriteUnsynced(const std::filesystem::path& target, std::string_view text);

// The last step of Write for a file the caller streamed and synced itself under a temporary name in the
// target's directory (a download's part file): renames it over `target` and syncs the directory. Raises
// IOException naming the target when the rename fails; the temporary is then left where it was.
void Replace(const std::filesystem::path& temporary, const std::filesystem::path& target);

struct Replacement {
    std::filesystem::path temporary;
    std::filesystem::path target;
};

// Replace for several files at once: renames each, then syncs each directory they are in once (after a crash each
// target is its old file or its new one). Returns for each file the error text of its failed rename ("Could not
// replace '<target>': <cause>", its temporary left where it was), empty when it is in place.
std::vector<std::string> ReplaceEach(std::span<const Replacement> files);

// All files or none: every temporary file is written and synced before the first rename; a failure before
// then removes every temporary file and leaves all targets unchanged. The renames are recorded in a commit
// file ("<first file name>.tmp.<pid>.<random>.commit") first, so a process killed among them is completed by
// RemoveStaleTemporaries on the next run. Raises ArgumentException when two files name the same target.
void WriteAll(std::span<const File> files);

// Tidies up after writes of these targets by processes no longer running (a crash or kill in the middle of a
// write): a recorded group of renames is completed (only records and temporaries that are regular files of this
// user are followed), then the remaining temporary files are removed. Never
// raises; files of running processes are left alone. Call it before writing the targets again.
void RemoveStaleTemporaries(const std::filesystem::path& target) noexcept;
void RemoveStaleTemporaries(std::span<const std::filesystem::path> targets) noexcept;

}  // namespace Zeltra::AtomicFile
