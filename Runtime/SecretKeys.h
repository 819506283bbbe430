#pragma once
// Moving the code-protection keys from their assets into the runtime's slots. The launcher never looks inside a
// key: its bytes go to a new encryption machine, and never into a log.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Platform/Async/Task.h"
#include "Platform/Packages/Package.h"
#include "Platform/Shadrel/KeyScope.h"

namespace Kelvane::Core {

class IBootStages;

namespace SecretKeys {

// The built-in resource holding the static key.
inline constexpr const char* StaticSecretKeyResource = "Shadrel/StaticSecretKey";

// Builds a machine from the key bytes and puts it into the scope's slot (replacing what was there).
void Install(Shadrel::KeyScope scope, std::span<const std::uint8_t> keyBytes);

// Installs the dynamic key from the text asset at `location` of `package`, read through the stages' package
// text load. A missing package or asset raises (the start sequence reports it and starts again).
Async::Task<> SetUpDynamicSecret(IBootStages& stages, std::shared_ptr<Packages::Package> package, std::string location);

}  // namespace SecretKeys

}  // namespace Kelvane::Core
