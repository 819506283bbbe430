#pragma once
// Builds a package version from a source folder whose files sit at their package locations
// (SOURCE/Assets/...), into the server tree ROOT/<platform>/<package>/ and optionally a built-in copy.
//
// Bundles (format 2): the files' bytes in content-defined chunks, each compressed with zstd on its own, and the
// chunk index in front of them and as a file of its own (ChunkedBundleWriter.h); format 1: a stored ZIP archive.
// Either is then encrypted whole by the scheme. Every scene (a ".zeltra" file) is a bundle of its own; every other file goes into the bundle of its
// folder (one bundle per folder, holding that folder's files but not its subfolders'). Files and bundles are
// taken in byte order of their locations and bundles are written with fixed time stamps, so the same source
// always gives the same bytes, and changing one file changes exactly one bundle name.
//
// Writes, each crash-safe (temporary file, sync, rename): the bundles not yet there, the manifest of the
// version, its signed release record when a release key is given, and last the version file (VersionPublish), so
// a build that fails midway leaves the previous version current and a reader of the new version file finds
// everything it names. Existing versions are kept; rebuilding a version with other content is refused, and so is a
// version older than the published one unless `rollback`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/IEncryptionServices.h"
#include "Platform/Packages/IManifestProcessServices.h"
#include "Platform/Packages/Manifest/PackageManifest.h"
#include "Tools/Publish/ReleasePublisher.h"

namespace Kelvane::Packages {

// Bad input or an unwritable target; the message is one line naming what and why.
class PackageBuildException : public IOException {
public:
    using IOException::IOException;
    const char* TypeName() const noexcept override { return "PackageBuildException"; }
};

struct PackageBuildOptions {
    std::filesystem::path source;
    std::filesystem::path outRoot;
    std::string version;
    std::string packageName = "main";
    std::string platform = "Android";
    // Recorded in the manifest: "xor", "aes", "chacha20", or empty for bundles stored as they are.
    std::string scheme;
    // Encrypts each bundle file; none stores bundles as they are.
    std::shared_ptr<const IEncryptionServices> encryption;
    // Turns the manifest into its stored form; none stores it plain.
    std::shared_ptr<const IManifestProcessServices> manifestProcess;
    // Publishes a version older than the one the version file names (players go back to it).
    bool rollback = false;
    // Signs the release record "<package>.release" of the server tree's version (before its version file);
    // none publishes an unsigned version, which only launchers with no release key take.
    std::optional<ReleaseSigning> release;
    // Also writes the version as the built-in copy under <builtinRoot>/<package>/.
    std::optional<std::filesystem::path> builtinRoot;
    // 2: chunked, compressed bundles with their chunk indexes beside them; 1: whole bundles, for launchers that
    // read only format 1 manifests.
    std::int32_t formatVersion = 2;
    // Told the bytes of source files taken into bundles so far and in all, after each file.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct PackageBuildResult {
    PackageManifest manifest;
    std::filesystem::path packageDirectory;
    // The bundle files this build added to the server tree (those already there are not rewritten).
    std::vector<std::string> addedBundles;
    // The version the server tree's version file named before, and whether this build went back from it.
    std::optional<std::string> previousVersion;
    bool wentBack = false;
    // The release record published, when signed.
    std::optional<Core::Release::ReleaseRecord> release;
};

struct BundlePlan {
    std::string bundleName;
    std::vector<std::string> locations;
    bool isScene = false;
};

class PackageBuilder {
public:
    PackageBuilder() = delete;

    // The grouping rule above, for locations in any order.
    static std::vector<BundlePlan> PlanBundles(std::vector<std::string> locations);
    // Raises PackageBuildException.
    static PackageBuildResult Build(const PackageBuildOptions& options);
};

}  // namespace Kelvane::Packages
