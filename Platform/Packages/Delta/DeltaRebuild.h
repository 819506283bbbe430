#pragma once
// Rebuilding a stored bundle from a delta plan: its plain bytes in order (the header and index, then each chunk
// from the bundle on the device that holds it or from the ranges fetched), every chunk checked against the
// index's SHA-256 of its plain bytes, encrypted by the scheme with the bundle's nonce into "<target>.part". The
// part gets the target's name only when its size and SHA-256 are the manifest's. File work.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Platform/Packages/Delta/DeltaPlan.h"
#include "Platform/Packages/IRangeCipher.h"

namespace Kelvane::Packages::Delta {

// Raises IOException naming what did not check out (a chunk, the size or the SHA-256) or the write that failed;
// the part is removed then, and nothing is at the target.
void Rebuild(const DeltaPlan& plan, const std::vector<std::vector<std::uint8_t>>& fetched,
             const std::filesystem::path& target, const IRangeCipher& cipher);

}  // namespace Kelvane::Packages::Delta
