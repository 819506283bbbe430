/*
 * Builds a lookup from location to asset position once, so finding an asset needs no scan.
 */
#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages {

ManifestIndex::ManifestIndex(PackageManifest manifest) : _manifest(std::move(manifest)) {
    _byLocation.reserve(_manifest.assets.size());
    // The keys are views into _manifest's strings, which must therefore stay unchanged.
    for (std::size_t i = 0; i < _manifest.assets.size(); ++i) _byLocation.emplace(_manifest.assets[i].location, i);
}

const ManifestAsset* ManifestIndex::FindAsset(std::string_view location) const {
    const auto found = _byLocation.find(location);
    return found == _byLocation.end() ? nullptr : &_manifest.assets[found->second];
}

}  // namespace Kelvane::Packages
