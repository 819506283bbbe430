#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages {

ManifestIndex::ManifestIndex(PackageManifest manifest) : _manifest(std::move(manifest)), _locations(_manifest.assets) {}

const ManifestAsset* ManifestIndex::FindAsset(std::string_view location) const {
    const auto found = _locations.Find(_manifest.assets, location);
    return found ? &_manifest.assets[*found] : nullptr;
}

}  // namespace Kelvane::Packages
