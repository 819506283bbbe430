#pragma once
// Byte input of the cipher utilities: std::nullopt stands for an absent array, distinct from an empty one.

#include <cstdint>
#include <optional>
#include <span>

namespace Kelvane::Core::Encrypt::Shared {

// Converts implicitly from std::vector<std::uint8_t>, std::array and std::span; the viewed bytes must outlive the call.
using NullableBytes = std::optional<std::span<const std::uint8_t>>;

}  // namespace Kelvane::Core::Encrypt::Shared
