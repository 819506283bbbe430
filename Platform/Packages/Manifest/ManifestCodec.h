#pragma once
// The manifest's plain encoding (before the scheme's manifest process service, after its restore service):
// Pellix values, little-endian, in this order
//   u32 magic "KPMF", i32 format version,
//   UTF-8 package name, UTF-8 version, UTF-8 scheme,
//   bundle count, per bundle: UTF-8 file name, UTF-8 SHA-256 (hex), i64 size, u32 CRC-32, i32 list of
//   dependency indices,
//   then from format version 2: u8 layout, u8 list nonce, UTF-8 chunk index file name, i64 chunk index size,
//   UTF-8 chunk index SHA-256 (hex);
//   asset count, per asset: UTF-8 location, i32 bundle index, u8 kind.
// Nothing follows the last asset. The format version written is the manifest's own; every version up to
// FormatVersion is read.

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
// The newest format version; format 1 stays readable and writable for older launchers.
inline constexpr std::int32_t FormatVersion = 2;

// Raises ManifestFormatException for a format 1 manifest with a format 2 field (it would be lost); checks
// nothing else, so that tests can encode what breaks the rules.
std::vector<std::uint8_t> Encode(const PackageManifest& manifest);
// Raises ManifestFormatException for truncated bytes, another format version, bytes that are no manifest (as a
// manifest restored with the wrong key is), trailing bytes, and names that break the manifest's rules (see
// Validate).
PackageManifest Decode(std::span<const std::uint8_t> bytes);

// The rules every manifest keeps: a known format version; package name and version present and usable in file
// names; bundle file names of the hash-name pattern, matching their SHA-256, no two alike; sizes not negative;
// dependency and bundle indices in range; locations not empty and unique; asset kinds known. From format 2: a
// known layout; a chunked bundle names its index (a safe file name with a SHA-256 and a size), a whole one none;
// a nonce of at most 32 bytes. A format 1 manifest carries no format 2 field. Raises ManifestFormatException.
void Validate(const PackageManifest& manifest);

}  // namespace ManifestCodec

}  // namespace Kelvane::Packages
