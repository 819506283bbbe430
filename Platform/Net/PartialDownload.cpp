#include "Platform/Net/PartialDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <utility>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/HttpErrors.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Files/AtomicFile.h"

namespace Kelvane::Net {

namespace {

// Appends to the name itself, so "data.bin" becomes "data.bin.part" in the same directory; the
// operator / would make a child path.
std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
    auto result = path;
    result += suffix;
    return result;
}

Validator ReadValidator(const std::filesystem::path& info) {
    std::ifstream in(info, std::ios::binary);
    if (!in) return {};
    const auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    // Malformed text parses to a discarded value, which is no object either, so a torn record
    // reads as no validators.
    if (!json.is_object()) return {};
    Validator validator;
    validator.etag = json.value("etag", "");
    validator.lastModified = json.value("lastModified", "");
    validator.size = json.value("size", std::uint64_t{0});
    return validator;
}

bool Exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace

PartialDownload::PartialDownload(std::filesystem::path target)
    : _target(std::move(target)), _part(WithSuffix(_target, ".part")), _info(WithSuffix(_target, ".part.info")) {}

PartialDownload::~PartialDownload() { Close(); }

std::uint64_t PartialDownload::Resumable() {
    std::error_code error;
    const auto size = std::filesystem::file_size(_part, error);
    if (error == std::errc::no_such_file_or_directory) {
        // No part, the usual case: only a record left without one is removed (a look is cheaper than an unlink,
        // which locks the directory).
        _saved = {};
        std::error_code ignored;
        if (Exists(_info)) std::filesystem::remove(_info, ignored);
        return 0;
    }
    _saved = error ? Validator{} : ReadValidator(_info);
    if (error || size == 0 || _saved.Empty()) {
        Discard();
        return 0;
    }
    return size;
}

bool PartialDownload::HashExisting(Sha256& hash, std::uint64_t length) const {
    std::ifstream in(_part, std::ios::binary);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    while (length > 0 && in) {
        // Reads at most 1 MiB at a time: a length of 2.5 MiB takes reads of 1, 1 and 0.5 MiB.
        const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(length, buffer.size()));
        in.read(reinterpret_cast<char*>(buffer.data()), chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.Update(std::span(buffer.data(), got));
        length -= got;
    }
    // False when the file ended early. The hash has by then taken in the bytes that were read, so
    // it cannot serve for a fresh start.
    return length == 0;
}

int PartialDownload::Open(int flags) {
    Close();
    _fd = ::open(_part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    return _fd < 0 ? errno : 0;
}

int PartialDownload::Restart(const Validator& validator) {
    const int error = Open(O_TRUNC);
    if (error != 0) return error;
    _saved = validator;
    _written = 0;
    if (_recordOnDisk || Exists(_info)) ::unlink(_info.c_str());  // a record of other bytes
    _recordOnDisk = false;
    _recordPending = !validator.Empty();
    return 0;
}

int PartialDownload::Continue() {
    _recordOnDisk = true;  // the record the resume was made from
    return Open(O_APPEND);
}

// The record is a hint and is written without a sync: whatever a crash leaves of it (nothing, a torn or a stale
// record), the finished file is checked against its hash, so a wrong hint costs a download, never a bad file.
int PartialDownload::WriteRecord() noexcept {
    _recordPending = false;
    const auto record =
        nlohmann::json{{"etag", _saved.etag}, {"lastModified", _saved.lastModified}, {"size", _saved.size}}.dump();
    const int fd = ::open(_info.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    _recordOnDisk = true;
    const auto written = ::write(fd, record.data(), record.size());
    const int writeError = written == static_cast<ssize_t>(record.size()) ? 0 : written < 0 ? errno : EIO;
    ::close(fd);
    return writeError;
}

int PartialDownload::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        _written += static_cast<std::uint64_t>(written);
    }
    if (_recordPending && _written >= RecordAfterBytes) return WriteRecord();
    return 0;
}

void PartialDownload::Commit() {
    Sync();
    const bool pending = std::exchange(_recordPending, false);
    Close();
    try {
        Zeltra::AtomicFile::Replace(_part, _target);
    } catch (...) {
        if (pending) WriteRecord();  // the part stays for a later try
        throw;
    }
    Committed();
}

void PartialDownload::StartSync() noexcept {
    // Starts write-back of the whole file, where a length of 0 means up to its end, and does not
    // wait for it. Failure is ignored because this only shortens a later Sync, which gives the
    // guarantee.
    if (_fd >= 0 || Open(O_APPEND) == 0) ::sync_file_range(_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void PartialDownload::Sync() {
    // The part may have been closed since its last write; fsync through a new descriptor still
    // covers the file's earlier writes.
    if (_fd < 0 && Open(O_APPEND) != 0) throw IOException(WriteError(_part, errno));
    if (::fsync(_fd) != 0) throw IOException(WriteError(_part, errno));
}

void PartialDownload::CommitUnsynced() {
    const bool pending = std::exchange(_recordPending, false);
    Close();
    if (::rename(_part.c_str(), _target.c_str()) != 0) {
        const int error = errno;
        if (pending) WriteRecord();  // the part stays for a later try
        throw IOException(WriteError(_target, error));
    }
    Committed();
}

void PartialDownload::Committed() noexcept {
    _recordPending = false;
    Close();
    if (!_recordOnDisk) return;
    std::error_code ignored;
    std::filesystem::remove(_info, ignored);
    _recordOnDisk = false;
}

void PartialDownload::Discard() noexcept {
    _recordPending = false;
    Close();
    std::error_code ignored;
    std::filesystem::remove(_part, ignored);
    std::filesystem::remove(_info, ignored);
    _recordOnDisk = false;
    _saved = {};
}

// A part left for a later try keeps its record, however few its bytes.
void PartialDownload::Close() noexcept {
    if (_recordPending && _written > 0) WriteRecord();
    _recordPending = false;
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

}  // namespace Kelvane::Net
