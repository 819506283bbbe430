#pragma once
// A package version's manifest: the package, its version and scheme, its bundles and every asset location with
// the bundle that holds it. Locations are keys, never paths; bundle file names are content hashes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Kelvane::Packages {

enum class AssetKind : std::uint8_t { TextAsset = 1, Scene = 2 };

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
    std::unordered_map<std::string_view, std::size_t> _byLocation;
};

}  // namespace Kelvane::Packages
