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
    // One buffer a thread, kept between calls: checking many small files neither allocates nor zero-fills.
    thread_local std::vector<std::uint8_t> kept;
    const auto size = std::max<std::size_t>(bufferSize, 1);
    if (kept.size() < size) kept.resize(size);
    const auto buffer = std::span(kept).first(size);
    std::uint32_t crc = 0;
    stream.Seek(0, SeekOrigin::Begin);
    while (const std::size_t count = stream.Read(buffer)) {
        crc = Update(crc, buffer.first(count));
    }
    stream.Seek(0, SeekOrigin::Begin);
    return crc;
}

std::uint32_t Of(std::span<const std::uint8_t> bytes) { return Update(0, bytes); }

}  // namespace Zeltra::AssetBundleChecksum
