#pragma once
// A package version's manifest: the package, its version and scheme, its bundles and every asset location with
// the bundle that holds it. Locations are keys, never paths; bundle file names are content hashes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Packages/Manifest/LocationTable.h"

namespace Kelvane::Packages {

enum class AssetKind : std::uint8_t { TextAsset = 1, Scene = 2 };

// How a stored bundle's plain bytes are laid out. Format 1 manifests know only Whole.
enum class BundleLayout : std::uint8_t {
    // The plain bytes are the bundle archive itself.
    Whole = 0,
    // The plain bytes are independently compressed chunks; the bundle's chunk index says where each one lies.
    Chunked = 1,
};

// Where a chunked bundle's index is found: a file of its own beside the bundles, verified by size and hash.
struct ChunkIndexRef {
    // Empty for a bundle without an index.
    std::string fileName;
    std::int64_t size = 0;
    // Lowercase hex SHA-256 of the index file.
    std::string sha256;

    friend bool operator==(const ChunkIndexRef&, const ChunkIndexRef&) = default;
};

struct ManifestBundle {
    // Lowercase hex SHA-256 of the stored (encrypted) file, then ".bundle".
    std::string fileName;
    // Lowercase hex SHA-256 of the stored file.
    std::string sha256;
    // Size of the stored file in bytes.
    std::int64_t size = 0;
    // CRC-32 (zlib) of the stored file.
    std::uint32_t crc = 0;
    // Indices of the bundles this one needs loaded with it.
    std::vector<std::int32_t> dependencies;
    // Format 2 onwards.
    BundleLayout layout = BundleLayout::Whole;
    // This file's own nonce or IV for the scheme; empty where the scheme's fixed one applies (format 1).
    std::vector<std::uint8_t> nonce{};
    ChunkIndexRef chunkIndex{};

    friend bool operator==(const ManifestBundle&, const ManifestBundle&) = default;
};

struct ManifestAsset {
    std::string location;
    // Index into the manifest's bundles.
    std::int32_t bundle = 0;
    AssetKind kind = AssetKind::TextAsset;

    friend bool operator==(const ManifestAsset&, const ManifestAsset&) = default;
};

struct PackageManifest {
    // 1 or 2; a format 1 manifest carries no format 2 field.
    std::int32_t formatVersion = 2;
    std::string packageName;
    std::string packageVersion;
    // "xor", "aes", "chacha20", or empty for bundles stored as they are.
    std::string scheme;
    std::vector<ManifestBundle> bundles;
    std::vector<ManifestAsset> assets;

    friend bool operator==(const PackageManifest&, const PackageManifest&) = default;
};

// A manifest with its location index, as a package holds the active one.
class ManifestIndex {
public:
    explicit ManifestIndex(PackageManifest manifest);

    const PackageManifest& Manifest() const noexcept { return _manifest; }
    // The asset at the location, or nothing.
    const ManifestAsset* FindAsset(std::string_view location) const;
    const ManifestBundle& BundleOf(const ManifestAsset& asset) const { return _manifest.bundles[asset.bundle]; }

private:
    PackageManifest _manifest;
    LocationTable _locations;
};

}  // namespace Kelvane::Packages
