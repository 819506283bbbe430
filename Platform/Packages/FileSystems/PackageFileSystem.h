#pragma once
// Where a package's files are on the device: its cache (written by the manager) or its built-in copy (shipped
// with the application, read only). Both hold the files of the server tree's package folder under the names of
// PackageFileNames; every name is checked before it becomes a path under the root.
//
// The cache never holds a half-written or wrong file under a real name: every write goes through a temporary
// file, sync and rename, and a bundle is checked against the manifest (size and SHA-256) before it is renamed
// into place. Thread-safe: operations call it from worker threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Packages/ClearModes.h"
#include "Platform/Packages/FileSystemParameters.h"
#include "Platform/Packages/FileSystems/OpenBundles.h"
#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages {

class PackageFileSystem {
public:
    PackageFileSystem(std::string packageName, std::filesystem::path root, const FileSystemParameters& parameters);

    FileSystemKind Kind() const noexcept { return _kind; }
    const std::filesystem::path& Root() const noexcept { return _root; }
    // "the cache '<root>'" or "the built-in copy '<root>'", for messages.
    std::string Describe() const;
    // Raises InvalidOperationException when the file system was given no decryption service.
    const IDecryptionServices& Decryption() const;
    const IManifestRestoreServices* ManifestRestore() const noexcept { return _restore.get(); }
    const IRemoteServices* Remote() const noexcept { return _remote.get(); }

    // Raises ArgumentException for a name that is not a package file name.
    std::filesystem::path PathOf(std::string_view fileName) const;

    // The version named by the version file; nothing when there is none.
    std::optional<std::string> ReadVersionFile() const;
    // The manifest of `version`; nothing when the file is absent. Raises ManifestFormatException when refused.
    std::optional<PackageManifest> ReadManifest(const std::string& version) const;
    bool HasManifest(const std::string& version) const;
    // Present with the manifest's size.
    bool HasBundle(const ManifestBundle& bundle) const;
    // Checked by VerifyBundle in this run, and not removed through this file system since.
    bool IsVerified(const std::string& fileName) const;
    // The names of the files in the root, read in one listing; none when the root does not exist.
    std::unordered_set<std::string> FileNames() const;
    // Checks size and CRC-32 once per run; false when absent or damaged. A damaged cached file is deleted.
    bool VerifyBundle(const ManifestBundle& bundle);
    // Bundles opened through the decryption service and kept for their next read; a removed file's are closed.
    OpenBundles& KeptBundles() noexcept { return _openBundles; }

    // Cache only. Creates the root, removes what interrupted writes left, and clears what `mode` says when
    // the application was installed over another version of itself. Raises IOException naming the root.
    void Open(InstallClearMode mode, const std::string& applicationVersion);
    // Cache only. Raises IOException naming the file when the bytes are not the manifest's bundle.
    void StoreBundle(const ManifestBundle& bundle, std::span<const std::uint8_t> bytes);
    void StoreManifestFile(const std::string& version, std::span<const std::uint8_t> stored);
    // Whether the bytes have the size and SHA-256 the manifest gives the bundle's chunk index.
    static bool IsChunkIndexOf(const ManifestBundle& bundle, std::span<const std::uint8_t> bytes);
    // The chunk index of a chunked bundle, when the file system holds it with the manifest's size and SHA-256.
    std::optional<std::vector<std::uint8_t>> ReadChunkIndex(const ManifestBundle& bundle) const;
    // Cache only. Raises IOException when the bytes are not the manifest's chunk index of the bundle.
    void StoreChunkIndex(const ManifestBundle& bundle, std::span<const std::uint8_t> bytes);
    // Cache only: a cached chunked bundle's index, taken out of the bundle, beside it (unless there already, or the
    // cache has no decryption service), so later updates find its chunks. Raises IOException /
    // ChunkIndexFormatException when it cannot be read.
    void KeepChunkIndexOf(const ManifestBundle& bundle);
    // Marks the bundle file as being downloaded, so two downloads never write its part at once; false when
    // another download holds it. Release when the transfer has ended.
    bool ClaimDownload(const std::string& fileName);
    void ReleaseDownload(const std::string& fileName);
    // Cache only. Returns how many bundle files were removed (their parts and chunk indexes go with them).
    std::size_t ClearBundles(ClearCacheMode mode, const PackageManifest* active);

private:
    void RequireCache(const char* operation) const;
    void RemoveLeftovers() const;
    void Forget(const std::string& fileName);

    FileSystemKind _kind;
    std::string _packageName;
    std::filesystem::path _root;
    std::shared_ptr<const IDecryptionServices> _decryption;
    std::shared_ptr<const IManifestRestoreServices> _restore;
    std::shared_ptr<const IRemoteServices> _remote;
    mutable std::mutex _mutex;
    std::set<std::string> _verified;
    std::set<std::string> _downloading;
    OpenBundles _openBundles;
};

}  // namespace Kelvane::Packages
