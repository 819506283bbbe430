#pragma once
// Loads the bytes of a text asset of a package: the load is awaited, the bytes taken and the handle released
// (also when the load fails). A location the package knows whose load fails (or that is no text asset) raises
// IOException with the manager's error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.h"
#include "Platform/Packages/Package.h"

namespace Kelvane::Core {

// Nothing when the package does not know the location.
Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(Packages::Package& package, std::string location);

// The same, raising FileNotFoundException naming the location when the package does not know it.
Async::Task<std::vector<std::uint8_t>> LoadRequiredPackageText(Packages::Package& package, std::string location);

}  // namespace Kelvane::Core
