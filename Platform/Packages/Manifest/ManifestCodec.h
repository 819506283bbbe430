#pragma once
// The manifest's plain encoding (before the scheme's manifest process service, after its restore service):
// Pellix values, little-endian, in this order
//   u32 magic "KPMF", i32 format version,
//   UTF-8 package name, UTF-8 version, UTF-8 scheme,
//   bundle count, per bundle: UTF-8 file name, UTF-8 SHA-256 (hex), i64 size, u32 CRC-32, i32 list of
//   dependency indices,
//   asset count, per asset: UTF-8 location, i32 bundle index, u8 kind.
// Nothing follows the last asset.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages {

// Raised for bytes that are not a sound manifest; the message says what is wrong (without naming the file).
class ManifestFormatException : public InvalidOperationException {
public:
    using InvalidOperationException::InvalidOperationException;
    const char* TypeName() const noexcept override { return "ManifestFormatException"; }
};

namespace ManifestCodec {

inline constexpr std::uint32_t Magic = 0x464D504BU;  // "KPMF" little-endian
inline constexpr std::int32_t FormatVersion = 1;

std::vector<std::uint8_t> Encode(const PackageManifest& manifest);
// Raises ManifestFormatException for truncated bytes, another format version, bytes that are no manifest (as a
// manifest restored with the wrong key is), trailing bytes, and names that break the manifest's rules (see
// Validate).
PackageManifest Decode(std::span<const std::uint8_t> bytes);

// The rules every manifest keeps: package name and version present and usable in file names; bundle file names
// of the hash-name pattern, matching their SHA-256, no two alike; sizes not negative; dependency and bundle
// indices in range; locations not empty and unique; asset kinds known. Raises ManifestFormatException.
void Validate(const PackageManifest& manifest);

}  // namespace ManifestCodec

}  // namespace Kelvane::Packages
