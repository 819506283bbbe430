#pragma once
// The checksum bundles are verified with: CRC-32 (the zlib polynomial) of the whole bundle file.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Zeltra/Files/Stream.h"

namespace Zeltra::AssetBundleChecksum {

// Checksum of every byte of the stream from its start, read in chunks of at most bufferSize bytes;
// leaves the stream at its start again.
std::uint32_t Of(Stream& stream, std::size_t bufferSize);
std::uint32_t Of(std::span<const std::uint8_t> bytes);

}  // namespace Zeltra::AssetBundleChecksum
