#pragma once
// HKDF with SHA-256 (RFC 5869), extract and expand in one call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Kelvane::Shadrel {

// `length` output bytes from the input keying material; salt and info may be empty. Raises
// ArgumentOutOfRangeException for a length outside 1..8160 (255 hash blocks), CryptographicException when the
// library fails.
std::vector<std::uint8_t> HkdfSha256(std::span<const std::uint8_t> inputKey, std::span<const std::uint8_t> salt,
                                     std::span<const std::uint8_t> info, std::size_t length);

}  // namespace Kelvane::Shadrel
