#pragma once
// How a package reaches its files: the parameters of its cache file system or of its built-in file system.
//
// Named parameters (AddParameter):
//   "MANIFEST_SERVICES"              std::shared_ptr<const IManifestRestoreServices>: restores stored manifests
//   "INSTALL_CLEAR_MODE"             InstallClearMode (cache): what an install over another version clears
//   "COPY_BUILDIN_PACKAGE_MANIFEST"  bool (built-in): copy the built-in manifest into the cache when the cache
//                                    has none of that version
// A value of another type than listed is refused (ArgumentException naming the parameter).

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Packages/ClearModes.h"
#include "Platform/Packages/IDecryptionServices.h"
#include "Platform/Packages/IManifestRestoreServices.h"
#include "Platform/Packages/IRemoteServices.h"

namespace Kelvane::Packages {

enum class FileSystemKind { Cache, Builtin };

struct FileSystemParameters {
    static constexpr const char* ManifestServices = "MANIFEST_SERVICES";
    static constexpr const char* InstallClearModeName = "INSTALL_CLEAR_MODE";
    static constexpr const char* CopyBuiltinPackageManifest = "COPY_BUILDIN_PACKAGE_MANIFEST";

    // An empty root means the manager's default root for the package.
    static FileSystemParameters CreateDefaultCacheFileSystemParameters(
        std::shared_ptr<const IRemoteServices> remote, std::shared_ptr<const IDecryptionServices> decryption,
        std::string root = {});
    // This manager always provides a built-in file system, so the result is never empty.
    static std::optional<FileSystemParameters> CreateDefaultBuiltinFileSystemParameters(
        std::shared_ptr<const IDecryptionServices> decryption, std::string root = {});

    void AddParameter(const std::string& name, std::any value);

    // The typed named parameters (defaults when not added).
    std::shared_ptr<const IManifestRestoreServices> ManifestRestoreServices() const;
    Packages::InstallClearMode InstallClearMode() const;
    bool CopyBuiltinManifest() const;

    FileSystemKind kind = FileSystemKind::Cache;
    std::shared_ptr<const IRemoteServices> remoteServices;
    std::shared_ptr<const IDecryptionServices> decryptionServices;
    std::string rootDirectory;
    std::map<std::string, std::any> parameters;
};

struct OnlinePlayModeParameters {
    FileSystemParameters cacheFileSystemParameters;
    std::optional<FileSystemParameters> builtinFileSystemParameters;
};

struct OfflinePlayModeParameters {
    FileSystemParameters builtinFileSystemParameters;
};

}  // namespace Kelvane::Packages
