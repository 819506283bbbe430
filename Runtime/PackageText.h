#pragma once
// Loads the bytes of a text asset of a package: the load is awaited, the bytes taken and the handle released
// (also when the load fails).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.h"
#include "Platform/Packages/Package.h"

namespace Kelvane::Core {

// Nothing when the package has no text asset at location.
Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(Packages::Package& package,
                                                                       std::string location);

// The same, raising FileNotFoundException naming the location when there is no such text asset.
Async::Task<std::vector<std::uint8_t>> LoadRequiredPackageText(Packages::Package& package, std::string location);

}  // namespace Kelvane::Core
