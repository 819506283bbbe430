#pragma once
// A manifest as readable JSON: what `kelvane-pack inspect` prints, and the peer format the manifest load is
// measured against.

#include <string>
#include <string_view>

#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages::ManifestJson {

std::string ToJson(const PackageManifest& manifest, int indent = 2);
// Raises ManifestFormatException for text that is not a manifest in this shape.
PackageManifest FromJson(std::string_view json);

}  // namespace Kelvane::Packages::ManifestJson
