#pragma once

#include <variant>

#include "Platform/Packages/FileSystemParameters.h"

namespace Kelvane::Packages {

// Online: the cache file system (with the remote services) and optionally the built-in one, which serves the
// bundles it holds first. Offline: the built-in file system only.
using InitializeParameters = std::variant<OnlinePlayModeParameters, OfflinePlayModeParameters>;

}  // namespace Kelvane::Packages
