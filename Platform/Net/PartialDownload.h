#pragma once
// A file being downloaded: "<target>.part" holds the bytes received so far and "<target>.part.info" what the
// server said about them (its validator and the full size), so that a later try can ask for the rest. The
// part becomes `target` only through Commit() (or its steps), a synced rename in the same directory.
//
// The record is written once the part holds RecordAfterBytes, or when the part is closed for a later try: a small
// file then costs no record to create and remove, and a process killed while fetching one fetches it again.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace Kelvane::Net {

class Sha256;

// What identifies one version of the content on the server.
struct Validator {
    std::string etag;
    std::string lastModified;
    std::uint64_t size = 0;  // the whole file; 0 when the server did not say

    bool Empty() const noexcept { return etag.empty() && lastModified.empty(); }
    // The If-Range value: the ETag when there is one (a strong check), else the modification date.
    const std::string& IfRange() const noexcept { return etag.empty() ? lastModified : etag; }
};

class PartialDownload {
public:
    static constexpr std::uint64_t RecordAfterBytes = std::uint64_t{256} << 10;

    explicit PartialDownload(std::filesystem::path target);
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Bytes on disk that a resume can keep, with their validator in Saved(); 0 when there is nothing to resume.
    // A part without a usable validator is removed.
    std::uint64_t Resumable();
    const Validator& Saved() const noexcept { return _saved; }
    // Feeds the first `length` bytes of the part to `hash`; false when they cannot be read.
    bool HashExisting(Sha256& hash, std::uint64_t length) const;

    // Start writing from byte 0 (records `validator` first) or after the bytes kept. Return 0 or an errno.
    int Restart(const Validator& validator);
    int Continue();
    int Write(std::span<const std::uint8_t> bytes);

    // Syncs the part and renames it onto the target; raises IOException on failure.
    void Commit();
    // Commit in steps, for parts committed together: StartSync begins writing the part's bytes to disk, Sync
    // waits until they are there (IOException on failure); the caller renames the part onto Target() and then
    // calls Committed().
    void StartSync() noexcept;
    void Sync();
    void Committed() noexcept;
    // Renames the part onto the target without a sync (its bytes reach the disk with the system's write-back);
    // raises IOException on failure.
    void CommitUnsynced();
    // Removes the part and its record.
    void Discard() noexcept;
    // Stops writing; the part stays for a later try.
    void Close() noexcept;

    const std::filesystem::path& Target() const noexcept { return _target; }
    const std::filesystem::path& PartPath() const noexcept { return _part; }
    const std::filesystem::path& InfoPath() const noexcept { return _info; }

private:
    int Open(int flags);
    int WriteRecord() noexcept;

    std::filesystem::path _target;
    std::filesystem::path _part;
    std::filesystem::path _info;
    Validator _saved;
    std::uint64_t _written = 0;   // since Restart
    bool _recordPending = false;  // Restart's validator, not yet on disk
    bool _recordOnDisk = false;   // a record may be there
    int _fd = -1;
};

}  // namespace Kelvane::Net
