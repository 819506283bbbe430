#pragma once
// A stored manifest as the commands read it: decrypted with the scheme's key configuration when one is given,
// then decoded. Raises CommandError naming the file and the cause.

#include <filesystem>
#include <string>

#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Pack {

// `scheme` and `config` go together; both empty for a plain manifest.
Packages::PackageManifest ReadManifestFile(const std::filesystem::path& file, const std::string& scheme,
                                           const std::string& config);

}  // namespace Kelvane::Pack
