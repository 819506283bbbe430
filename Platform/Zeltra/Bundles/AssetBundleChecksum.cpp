#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"

#include <libdeflate.h>

#include <algorithm>
#include <vector>

namespace Zeltra::AssetBundleChecksum {

namespace {

// libdeflate's CRC-32 is zlib's (same polynomial, same start and end), computed with carry-less multiplies.
std::uint32_t Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return ::libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace

std::uint32_t Of(Stream& stream, std::size_t bufferSize) {
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(bufferSize, 1));
    std::uint32_t crc = 0;
    stream.Seek(0, SeekOrigin::Begin);
    while (const std::size_t count = stream.Read(buffer)) {
        crc = Update(crc, std::span(buffer).first(count));
    }
    stream.Seek(0, SeekOrigin::Begin);
    return crc;
}

std::uint32_t Of(std::span<const std::uint8_t> bytes) { return Update(0, bytes); }

}  // namespace Zeltra::AssetBundleChecksum
