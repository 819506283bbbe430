#pragma once
// What a package's search of its device for a manifest finds, and the cached manifest read ahead of that search
// (Package::ReadManifestAhead): the start reads and checks it while its version request is on the network.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages::Internal {

// The manifest the device holds, cached or built in, made ready to use; null when there is none.
struct OnDevice {
    std::shared_ptr<const ManifestIndex> active;
    std::string refused;  // why the cached one was refused, if it was
};

struct ReadAhead {
    struct File {
        std::int64_t size = 0;
        std::string sha256;
    };
    OnDevice found;              // from the cache only
    std::optional<File> stored;  // the cached file read, for a pin known only later
    bool done = false;           // false: the read failed, and the search reads again
};

}  // namespace Kelvane::Packages::Internal
