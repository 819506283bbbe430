#pragma once
// Where a device keeps what it trusted of a package's releases (Release/ReleaseCheck.h TrustState):
// <persistent data path>/Release/<package>.json, beside and not inside the package cache, so no file a package
// brings (every cached file is named by the package's manifest) and no preference the game code sets can replace
// it. Written atomically, only after a release has been fully updated to.

#include <filesystem>
#include <string>

#include "Runtime/Release/ReleaseCheck.h"

namespace Kelvane::Core::Release::ReleaseStateFile {

std::filesystem::path PathFor(const std::filesystem::path& persistentDataPath, const std::string& packageName);

// The state in the file; a fresh state when there is none. Raises InvalidOperationException naming the file for
// one that is damaged (so a damaged file never silently forgets the newest sequence), IOException when unreadable.
TrustState Read(const std::filesystem::path& file);
// Raises IOException.
void Write(const std::filesystem::path& file, const TrustState& state);

}  // namespace Kelvane::Core::Release::ReleaseStateFile
