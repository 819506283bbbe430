#pragma once
// A manifest as stored: the plain encoding passed through the scheme's manifest process service on the
// publisher's side, and back through its restore service when a package reads it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Packages/IManifestProcessServices.h"
#include "Platform/Packages/IManifestRestoreServices.h"
#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages::ManifestFile {

// The plain encoding, processed when a service is given.
std::vector<std::uint8_t> Store(const PackageManifest& manifest, const IManifestProcessServices* process);

// Restores (when a service is given) and decodes the stored bytes of `fileName`, and checks that the manifest is
// of `packageName` and `version` (when not empty). Raises ManifestFormatException with a message naming the
// package, the file and the cause.
PackageManifest Restore(std::vector<std::uint8_t> stored, const IManifestRestoreServices* restore,
                        std::string_view packageName, std::string_view fileName, std::string_view version = {});

}  // namespace Kelvane::Packages::ManifestFile
