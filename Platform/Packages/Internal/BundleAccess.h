#pragma once
// Reading assets out of a package's bundles (worker threads): the bundle file is checked (size and CRC-32,
// once per run), opened through the file system's decryption service (its regular load, which streams under
// XOR; its in-memory load when that fails) or taken from the bundles it keeps open, and the entry read without
// a second CRC-32 pass. A chunked bundle is read by chunks: only those holding the entry are read and decompressed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Packages/FileSystems/PackageFileSystem.h"
#include "Platform/Zeltra/Resources/TextAsset.h"

namespace Kelvane::Packages::Internal {

struct BundleSource {
    std::shared_ptr<PackageFileSystem> fileSystem;
    ManifestBundle bundle;
};

// Where the bundle is read from: the built-in copy when it holds it, else the cache; nothing when neither does.
std::optional<BundleSource> LocateBundle(const std::shared_ptr<PackageFileSystem>& builtin,
                                         const std::shared_ptr<PackageFileSystem>& cache, const ManifestBundle& bundle);

// How closely MissingBundles looks at a cached bundle not yet verified in this run: Listing takes one the cache's
// listing names as held, without a look of its own; Contents checks its size and CRC-32
// (PackageFileSystem::VerifyBundle, which deletes a damaged one so that it counts as missing).
enum class BundleCheck { Listing, Contents };

// The bundles that neither holds, each file system listed once: a bundle in neither listing needs no look of its own,
// nor does a cached one verified in this run (damage done to it since is found when it is loaded). The contents are
// checked on the executor's threads, the calling thread among them.
std::vector<ManifestBundle> MissingBundles(const std::shared_ptr<PackageFileSystem>& builtin,
                                           const std::shared_ptr<PackageFileSystem>& cache,
                                           const std::vector<ManifestBundle>& bundles, BundleCheck check);

// Raise IOException with a message naming the package, the location, the bundle file and the cause.
std::shared_ptr<Zeltra::TextAsset> ReadTextAsset(const BundleSource& source, const std::string& packageName,
                                                 const std::string& location);
std::string ReadSceneData(const BundleSource& source, const std::string& packageName, const std::string& location);

}  // namespace Kelvane::Packages::Internal
