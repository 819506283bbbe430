/*
 * Computes the CRC-32 of a stream or of bytes in memory, both through Update, which carries the
 * running value from piece to piece.
 */
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace Zeltra::AssetBundleChecksum {

namespace {

uLong Update(uLong crc, std::span<const std::uint8_t> bytes) {
    // zlib takes the length as a uInt, so a longer span is fed to it in several calls.
    constexpr std::size_t largestChunk = std::numeric_limits<uInt>::max();
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), largestChunk);
        crc = ::crc32(crc, bytes.data(), static_cast<uInt>(count));
        bytes = bytes.subspan(count);
    }
    return crc;
}

}  // namespace

std::uint32_t Of(Stream& stream, std::size_t bufferSize) {
    // At least one byte, because a read into an empty buffer gives 0 and would end the loop at
    // once.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(bufferSize, 1));
    uLong crc = ::crc32(0, nullptr, 0);
    stream.Seek(0, SeekOrigin::Begin);
    while (const std::size_t count = stream.Read(buffer)) {
        crc = Update(crc, std::span(buffer).first(count));
    }
    stream.Seek(0, SeekOrigin::Begin);
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t Of(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(Update(::crc32(0, nullptr, 0), bytes));
}

}  // namespace Zeltra::AssetBundleChecksum
