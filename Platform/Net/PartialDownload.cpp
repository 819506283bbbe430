#include "Platform/Net/PartialDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/HttpErrors.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Files/AtomicFile.h"

namespace Kelvane::Net {

namespace {

std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
    auto result = path;
    result += suffix;
    return result;
}

Validator ReadValidator(const std::filesystem::path& info) {
    std::ifstream in(info, std::ios::binary);
    if (!in) return {};
    const auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return {};
    Validator validator;
    validator.etag = json.value("etag", "");
    validator.lastModified = json.value("lastModified", "");
    validator.size = json.value("size", std::uint64_t{0});
    return validator;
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
        if (std::filesystem::exists(std::filesystem::symlink_status(_info, ignored)))
            std::filesystem::remove(_info, ignored);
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
        const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(length, buffer.size()));
        in.read(reinterpret_cast<char*>(buffer.data()), chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.Update(std::span(buffer.data(), got));
        length -= got;
    }
    return length == 0;
}

int PartialDownload::Open(int flags) {
    Close();
    _fd = ::open(_part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    return _fd < 0 ? errno : 0;
}

// The record is a hint and is written without a sync: whatever a crash leaves of it (nothing, a torn or a stale
// record), the finished file is checked against its hash, so a wrong hint costs a download, never a bad file.
int PartialDownload::Restart(const Validator& validator) {
    const int error = Open(O_TRUNC);
    if (error != 0) return error;
    _saved = validator;
    if (validator.Empty()) {
        ::unlink(_info.c_str());
        return 0;
    }
    const auto record =
        nlohmann::json{{"etag", validator.etag}, {"lastModified", validator.lastModified}, {"size", validator.size}}
            .dump();
    const int fd = ::open(_info.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const auto written = ::write(fd, record.data(), record.size());
    const int writeError = written == static_cast<ssize_t>(record.size()) ? 0 : written < 0 ? errno : EIO;
    ::close(fd);
    return writeError;
}

int PartialDownload::Continue() { return Open(O_APPEND); }

int PartialDownload::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

void PartialDownload::Commit() {
    Sync();
    Close();
    Zeltra::AtomicFile::Replace(_part, _target);
    Committed();
}

void PartialDownload::StartSync() noexcept {
    if (_fd >= 0 || Open(O_APPEND) == 0) ::sync_file_range(_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void PartialDownload::Sync() {
    if (_fd < 0 && Open(O_APPEND) != 0) throw IOException(WriteError(_part, errno));
    if (::fsync(_fd) != 0) throw IOException(WriteError(_part, errno));
}

void PartialDownload::CommitUnsynced() {
    Close();
    if (::rename(_part.c_str(), _target.c_str()) != 0) throw IOException(WriteError(_target, errno));
    Committed();
}

void PartialDownload::Committed() noexcept {
    Close();
    std::error_code ignored;
    std::filesystem::remove(_info, ignored);
}

void PartialDownload::Discard() noexcept {
    Close();
    std::error_code ignored;
    std::filesystem::remove(_part, ignored);
    std::filesystem::remove(_info, ignored);
    _saved = {};
}

void PartialDownload::Close() noexcept {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

}  // namespace Kelvane::Net
