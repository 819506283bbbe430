#pragma once
// What a client holding one version of a package fetches to reach another: per bundle the newer version adds,
// its whole size against the bytes of a delta download (the missing chunks' ranges and the chunk index) when the
// older version's bundles hold some of its chunks. Read from the package's folder in the server tree.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Packages/Delta/DeltaPlan.h"
#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages {

struct BundleDiff {
    std::string fileName;
    std::uint64_t wholeBytes = 0;
    // What the client fetches for the bundle: the delta's ranges and its index, or its whole size.
    std::uint64_t fetchBytes = 0;
    std::size_t chunks = 0;         // of the new bundle; 0 for a bundle stored whole
    std::size_t missingChunks = 0;  // of those, the ones the older version does not hold
    std::size_t ranges = 0;         // byte ranges fetched (merged)
};

struct VersionDiff {
    std::vector<BundleDiff> bundles;
    std::uint64_t FetchBytes() const;
    std::uint64_t WholeBytes() const;
};

class VersionDiffer {
public:
    VersionDiffer() = delete;
    // `directory` holds both versions' bundles and chunk indexes; `needed` is the scheme's range rule.
    static VersionDiff Compare(const std::filesystem::path& directory, const PackageManifest& from,
                               const PackageManifest& to, const Delta::NeededSpan& needed);
};

}  // namespace Kelvane::Packages
