#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <memory>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "Platform/Zeltra/Files/AtomicFile.h"

namespace Zeltra {

namespace {

// 1980-01-01 00:00:00, the earliest time an archive entry can carry.
constexpr zip_uint16_t FixedDosTime = 0;
// A DOS date packs years since 1980 from bit 9, the month from bit 5 and the day in the low bits:
// January 1 of year 0 is 32 + 1 = 33.
constexpr zip_uint16_t FixedDosDate = (1 << 5) | 1;

struct ZipError {
    zip_error_t error;
    ZipError() { zip_error_init(&error); }
    ~ZipError() { zip_error_fini(&error); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
};
struct ArchiveCloser {
    // Discarding drops the archive without writing it, which is what an exception halfway through
    // needs.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

[[noreturn]] void RaiseWrite(const std::string& bundleName, zip_error_t* error) {
    throw Kelvane::IOException(fmt::format("Could not build bundle '{}': {}", bundleName, zip_error_strerror(error)));
}

bool IsValidName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/' || name.find('\\') != std::string_view::npos) {
        return false;
    }
    // Checks one segment per pass: "a/b" gives "a" at 0 and "b" at 2, then start becomes 4, past
    // the size of 3, and the loop ends. "a//b" fails on the empty segment at 2.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

// Reads back what libzip wrote into an in-memory source.
std::vector<std::uint8_t> ContentsOf(zip_source_t* source, const std::string& bundleName) {
    zip_stat_t stat;
    if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) {
        RaiseWrite(bundleName, zip_source_error(source));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
    const zip_int64_t count = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    // A short read counts as a failure too, so a truncated archive is never returned.
    if (count != static_cast<zip_int64_t>(bytes.size())) RaiseWrite(bundleName, zip_source_error(source));
    return bytes;
}

}  // namespace

AssetBundleWriter::AssetBundleWriter(std::string bundleName) : _bundleName(std::move(bundleName)) {
    // The ZIP format stores the comment's length in 16 bits; this limit keeps the cast in ToBytes
    // from cutting it.
    if (_bundleName.size() > 0xFFFF) {
        throw Kelvane::ArgumentException("A bundle name is at most 65535 bytes long.", "bundleName");
    }
}

void AssetBundleWriter::Add(std::string name, std::vector<std::uint8_t> bytes) {
    if (!IsValidName(name)) {
        throw Kelvane::ArgumentException(
            fmt::format("'{}' is not a valid bundle entry name: use a relative path of non-empty segments "
                        "separated by '/', without '.' or '..'",
                        name),
            "name");
    }
    const auto same = [&name](const auto& entry) { return entry.first == name; };
    if (std::any_of(_entries.begin(), _entries.end(), same)) {
        throw Kelvane::ArgumentException(fmt::format("Bundle '{}' already has an entry named '{}'", _bundleName, name),
                                         "name");
    }
    _entries.emplace_back(std::move(name), std::move(bytes));
}

void AssetBundleWriter::AddText(std::string name, std::string_view text) {
    Add(std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> AssetBundleWriter::ToBytes() const {
    if (_entries.empty()) {
        throw Kelvane::InvalidOperationException(
            fmt::format("Bundle '{}' has no entries; add at least one before writing it", _bundleName));
    }
    ZipError error;
    const std::unique_ptr<zip_source_t, SourceFreer> target(zip_source_buffer_create(nullptr, 0, 0, &error.error));
    if (!target) RaiseWrite(_bundleName, &error.error);
    // Declared after target, so on an exception the archive is discarded first and target's own
    // reference is released last.
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open_from_source(target.get(), ZIP_CREATE | ZIP_TRUNCATE, &error.error));
    if (!archive) RaiseWrite(_bundleName, &error.error);
    zip_source_keep(target.get());  // The archive frees its source on close; its bytes are read after that.

    for (const auto& [name, bytes] : _entries) {
        // The final 0 leaves ownership of the bytes here. libzip reads them only in zip_close, so
        // _entries must stay unchanged until then.
        zip_source_t* entry = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
        if (entry == nullptr) RaiseWrite(_bundleName, zip_get_error(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it must be
            // freed here.
            zip_source_free(entry);
            RaiseWrite(_bundleName, zip_get_error(archive.get()));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Stored data does not depend on a compressor's output, and the explicit time replaces one
        // libzip would otherwise supply.
        if (zip_set_file_compression(archive.get(), at, ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_dostime(archive.get(), at, FixedDosTime, FixedDosDate, 0) != 0) {
            RaiseWrite(_bundleName, zip_get_error(archive.get()));
        }
    }
    // The archive is actually written by zip_close, which is skipped if setting the comment fails.
    if (zip_set_archive_comment(archive.get(), _bundleName.data(), static_cast<zip_uint16_t>(_bundleName.size())) !=
            0 ||
        zip_close(archive.get()) != 0) {
        RaiseWrite(_bundleName, zip_get_error(archive.get()));
    }
    // A successful zip_close has freed the handle, so the guard must let go or it would be
    // discarded again. After a failed close the handle is still live and the guard discards it.
    archive.release();  // Closed.
    return ContentsOf(target.get(), _bundleName);
}

std::uint32_t AssetBundleWriter::WriteTo(const std::filesystem::path& target) const {
    const std::vector<std::uint8_t> bytes = ToBytes();
    AtomicFile::Write(target, bytes);
    // Computed from the bytes in memory, without rereading the file, and reached only if the write
    // did not throw.
    return AssetBundleChecksum::Of(bytes);
}

}  // namespace Zeltra
