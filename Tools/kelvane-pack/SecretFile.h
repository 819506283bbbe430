#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace Kelvane::Pack {

// Writes a secret file that only its owner can read, never visible half-written or with wider permissions.
// Raises CommandError when any step fails.
void WriteSecretFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace Kelvane::Pack
