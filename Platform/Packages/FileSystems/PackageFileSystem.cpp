#include "Platform/Packages/FileSystems/PackageFileSystem.h"

#include <dirent.h>

#include "Platform/Packages/Chunks/ChunkedBundle.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/FileStream.h"

namespace Kelvane::Packages {

namespace fs = std::filesystem;

namespace {

// Records the application version the cache was last opened by.
constexpr std::string_view InstalledVersionFile = "installed.version";
constexpr std::string_view TemporaryMarker = ".tmp.";

// Read in chunks of at most 1 MiB, no larger than the file.
std::uint32_t FileCrc(const fs::path& path, std::int64_t size) {
    Zeltra::FileStream stream(path, Zeltra::FileMode::Open, Zeltra::FileAccess::Read, Zeltra::FileShare::Read);
    return Zeltra::AssetBundleChecksum::Of(stream,
                                           static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, 1 << 20)));
}

}  // namespace

// The services are held by shared pointer, so they outlive parameters; the restore service is
// looked up among the named parameters once, here.
PackageFileSystem::PackageFileSystem(std::string packageName, fs::path root, const FileSystemParameters& parameters)
    : _kind(parameters.kind),
      _packageName(std::move(packageName)),
      _root(std::move(root)),
      _decryption(parameters.decryptionServices),
      _restore(parameters.ManifestRestoreServices()),
      _remote(parameters.remoteServices) {}

std::string PackageFileSystem::Describe() const {
    return fmt::format("{} '{}'", _kind == FileSystemKind::Cache ? "the cache" : "the built-in copy", _root.string());
}

const IDecryptionServices& PackageFileSystem::Decryption() const {
    if (!_decryption)
        throw InvalidOperationException(
            fmt::format("Package '{}': {} was given no bundle decryption service.", _packageName, Describe()));
    return *_decryption;
}

// The name is checked before the join, because joining an absolute path with / would replace the
// root instead of extending it.
fs::path PackageFileSystem::PathOf(std::string_view fileName) const {
    if (!PackageFileNames::IsSafeName(fileName))
        throw ArgumentException(fmt::format("'{}' is not a package file name.", fileName), "fileName");
    return _root / fileName;
}

std::optional<std::string> PackageFileSystem::ReadVersionFile() const {
    const auto path = PathOf(PackageFileNames::VersionFileName(_packageName));
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    return PackageFileNames::VersionInText(Zeltra::ReadAllText(path));
}

bool PackageFileSystem::HasManifest(const std::string& version) const {
    std::error_code error;
    return fs::is_regular_file(PathOf(PackageFileNames::ManifestFileName(_packageName, version)), error);
}

// An absent file gives nothing; a present one goes to ManifestFile::Restore with the restore
// service, which is null when none was added.
std::optional<PackageManifest> PackageFileSystem::ReadManifest(const std::string& version) const {
    const auto fileName = PackageFileNames::ManifestFileName(_packageName, version);
    if (!HasManifest(version)) return std::nullopt;
    return ManifestFile::Restore(Zeltra::ReadAll(PathOf(fileName)), _restore.get(), _packageName,
                                 (_root / fileName).string(), version);
}

bool PackageFileSystem::IsVerified(const std::string& fileName) const {
    std::lock_guard lock(_mutex);
    return _verified.contains(fileName);
}

bool PackageFileSystem::HasBundle(const ManifestBundle& bundle) const {
    // One stat: file_size fails for anything but a regular file.
    std::error_code error;
    // On failure file_size returns the largest uintmax_t, which a manifest size of -1 would equal
    // after the cast, so the error is tested first.
    const auto size = fs::file_size(PathOf(bundle.fileName), error);
    return !error && size == static_cast<std::uintmax_t>(bundle.size);
}

// readdir's names as they are: a path object per entry made the listing of a large cache take milliseconds.
std::unordered_set<std::string> PackageFileSystem::FileNames() const {
    std::unordered_set<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(_root.c_str()), ::closedir);
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace(name);
    }
    return names;
}

bool PackageFileSystem::VerifyBundle(const ManifestBundle& bundle) {
    {
        std::lock_guard lock(_mutex);
        if (_verified.contains(bundle.fileName)) return true;
    }
    if (!HasBundle(bundle)) {
        // Nothing there is the usual case, and a look is cheaper than an unlink, which locks the directory.
        std::error_code error;
        const auto path = PathOf(bundle.fileName);
        if (_kind == FileSystemKind::Cache && fs::exists(fs::symlink_status(path, error))) fs::remove(path, error);
        return false;
    }
    if (FileCrc(PathOf(bundle.fileName), bundle.size) != bundle.crc) {
        std::error_code error;
        if (_kind == FileSystemKind::Cache) fs::remove(PathOf(bundle.fileName), error);
        return false;
    }
    std::lock_guard lock(_mutex);
    _verified.insert(bundle.fileName);
    return true;
}

void PackageFileSystem::RequireCache(const char* operation) const {
    if (_kind != FileSystemKind::Cache)
        throw InvalidOperationException(
            fmt::format("Package '{}': {} is read only; it cannot {}.", _packageName, Describe(), operation));
}

void PackageFileSystem::Open(InstallClearMode mode, const std::string& applicationVersion) {
    RequireCache("be opened for writing");
    std::error_code error;
    fs::create_directories(_root, error);
    if (error)
        throw IOException(
            fmt::format("Package '{}': {} cannot be created: {}.", _packageName, Describe(), error.message()));
    RemoveLeftovers();
    const auto marker = _root / InstalledVersionFile;
    std::optional<std::string> installed;
    if (fs::is_regular_file(marker, error)) {
        const auto bytes = Zeltra::ReadAll(marker);
        installed.emplace(bytes.begin(), bytes.end());
    }
    if (installed && *installed != applicationVersion && mode != InstallClearMode::ClearNothing) {
        ClearBundles(ClearCacheMode::AllBundleFiles, nullptr);
        if (mode == InstallClearMode::ClearAllCacheFiles) {
            for (const auto& entry : fs::directory_iterator(_root, error))
                if (entry.path().extension() == ".manifest" || entry.path().extension() == ".version")
                    fs::remove(entry.path(), error);
        }
    }
    // Not synced: a marker a power loss takes back (to the old version, or empty) only clears the bundles again.
    if (installed != applicationVersion) Zeltra::AtomicFile::WriteUnsynced(marker, applicationVersion);
}

void PackageFileSystem::RemoveLeftovers() const {
    // Temporary files are named "<target>.tmp.<pid>.<n>"; the writer's own check keeps those of live processes.
    std::set<std::string> targets;
    for (const auto& name : FileNames()) {
        const auto marker = name.find(TemporaryMarker);
        if (marker != std::string::npos && marker > 0) targets.insert(name.substr(0, marker));
    }
    for (const auto& target : targets) Zeltra::AtomicFile::RemoveStaleTemporaries(_root / target);
}

void PackageFileSystem::StoreBundle(const ManifestBundle& bundle, std::span<const std::uint8_t> bytes) {
    RequireCache("store bundles");
    const auto path = PathOf(bundle.fileName);
    // Compared before hashing, so a truncated bundle is refused without a SHA-256 pass and the
    // message can give both sizes.
    if (static_cast<std::int64_t>(bytes.size()) != bundle.size)
        throw IOException(fmt::format("Package '{}': the bundle '{}' has {} bytes instead of {}; it is not stored.",
                                      _packageName, bundle.fileName, bytes.size(), bundle.size));
    if (Net::Sha256::Hex(bytes) != bundle.sha256)
        throw IOException(fmt::format("Package '{}': the bundle '{}' does not have the SHA-256 its manifest gives; "
                                      "it is not stored.",
                                      _packageName, bundle.fileName));
    Zeltra::AtomicFile::Write(path, bytes);
}

bool PackageFileSystem::IsChunkIndexOf(const ManifestBundle& bundle, std::span<const std::uint8_t> bytes) {
    const auto& index = bundle.chunkIndex;
    return static_cast<std::int64_t>(bytes.size()) == index.size && Net::Sha256::Hex(bytes) == index.sha256;
}

std::optional<std::vector<std::uint8_t>> PackageFileSystem::ReadChunkIndex(const ManifestBundle& bundle) const {
    const auto& index = bundle.chunkIndex;
    if (index.fileName.empty()) return std::nullopt;
    const auto path = PathOf(index.fileName);
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != static_cast<std::uintmax_t>(index.size))
        return std::nullopt;
    auto bytes = Zeltra::ReadAll(path);
    if (!IsChunkIndexOf(bundle, bytes)) return std::nullopt;
    return bytes;
}

void PackageFileSystem::StoreChunkIndex(const ManifestBundle& bundle, std::span<const std::uint8_t> bytes) {
    RequireCache("store chunk indexes");
    const auto& index = bundle.chunkIndex;
    if (!IsChunkIndexOf(bundle, bytes))
        throw IOException(fmt::format("Package '{}': the chunk index '{}' does not have the size and SHA-256 the "
                                      "manifest gives; it is not stored.",
                                      _packageName, index.fileName));
    // Not synced: a reader checks its size and SHA-256 (ReadChunkIndex), and a rebuild each chunk's.
    Zeltra::AtomicFile::WriteUnsynced(PathOf(index.fileName), bytes);
}

void PackageFileSystem::KeepChunkIndexOf(const ManifestBundle& bundle) {
    RequireCache("store chunk indexes");
    // Without a decryption service nothing here reads chunks (a cache only downloaded into).
    if (bundle.layout != BundleLayout::Chunked || !_decryption || ReadChunkIndex(bundle)) return;
    const auto* cipher = Decryption().RangeCipher();
    if (cipher == nullptr) return;
    const ChunkedBundle opened(PathOf(bundle.fileName), *cipher, bundle.nonce);
    StoreChunkIndex(bundle, opened.IndexBytes());
}

void PackageFileSystem::StoreManifestFile(const std::string& version, std::span<const std::uint8_t> stored) {
    RequireCache("store manifests");
    Zeltra::AtomicFile::Write(PathOf(PackageFileNames::ManifestFileName(_packageName, version)), stored);
}

std::size_t PackageFileSystem::ClearBundles(ClearCacheMode mode, const PackageManifest* active) {
    RequireCache("be cleared");
    std::set<std::string> keep;
    if (mode == ClearCacheMode::UnusedBundleFiles && active != nullptr)
        for (const auto& bundle : active->bundles) keep.insert(bundle.fileName);
    std::size_t removed = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(_root, error)) {
        const auto name = entry.path().filename().string();
        // An interrupted download ("<bundle>.part" and its ".part.info") and a chunk index go with their bundle.
        auto bundle = name.substr(0, name.find(".part"));
        if (bundle.ends_with(PackageFileNames::ChunkIndexExtension))
            bundle = PackageFileNames::BundleFileName(
                std::string_view(bundle).substr(0, bundle.size() - PackageFileNames::ChunkIndexExtension.size()));
        if (!PackageFileNames::IsBundleFileName(bundle) || keep.contains(bundle)) continue;
        if (fs::remove(entry.path(), error) && bundle == name) ++removed;
        Forget(bundle);
    }
    if (error)
        throw IOException(
            fmt::format("Package '{}': {} could not be cleared: {}.", _packageName, Describe(), error.message()));
    return removed;
}

// Test and claim are one step under the lock: insert reports false for a name already there. The
// claim stays until ReleaseDownload, so a failed transfer must release it too.
bool PackageFileSystem::ClaimDownload(const std::string& fileName) {
    std::lock_guard lock(_mutex);
    return _downloading.insert(fileName).second;
}

void PackageFileSystem::ReleaseDownload(const std::string& fileName) {
    std::lock_guard lock(_mutex);
    _downloading.erase(fileName);
}

// The mutex is released before Drop, so closing bundles does not hold up threads that check or
// claim files.
void PackageFileSystem::Forget(const std::string& fileName) {
    {
        std::lock_guard lock(_mutex);
        _verified.erase(fileName);
    }
    _openBundles.Drop(fileName);
}

}  // namespace Kelvane::Packages
