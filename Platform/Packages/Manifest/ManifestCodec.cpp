#include "Platform/Packages/Manifest/ManifestCodec.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Writer.h"
#include "Platform/Packages/Manifest/LocationTable.h"
#include "Platform/Packages/PackageFileNames.h"

namespace Kelvane::Packages::ManifestCodec {

namespace {

// The text is a fragment without a full stop, because ManifestFile::Restore sets it after "is
// refused: " and closes the sentence. [[noreturn]] lets callers use a value right after the check
// that would have raised.
[[noreturn]] void Corrupt(const std::string& what) { throw ManifestFormatException(what); }

// Keeps absent apart from empty: an absent text is refused here, while an empty one passes, as the
// scheme of bundles stored as they are must.
std::string ReadText(Pellix::Core::Reader& reader, const char* field) {
    std::optional<std::string> text;
    reader.ReadUtf8(text);
    if (!text) Corrupt(fmt::format("its {} is absent", field));
    return std::move(*text);
}

std::int32_t ReadCount(Pellix::Core::Reader& reader, const char* what) {
    std::int32_t count = 0;
    if (!reader.ReadCollectionHeader(count)) Corrupt(fmt::format("its {} list is absent", what));
    return count;
}

ManifestBundle ReadBundle(Pellix::Core::Reader& reader, std::int32_t formatVersion) {
    ManifestBundle bundle;
    bundle.fileName = ReadText(reader, "bundle file name");
    bundle.sha256 = ReadText(reader, "bundle SHA-256");
    reader.Read(bundle.size);
    reader.Read(bundle.crc);
    std::optional<std::vector<std::int32_t>> dependencies;
    reader.Read(dependencies);
    if (!dependencies) Corrupt("a bundle's dependency list is absent");
    bundle.dependencies = std::move(*dependencies);
    if (formatVersion < 2) return bundle;
    std::uint8_t layout = 0;
    reader.Read(layout);
    bundle.layout = static_cast<BundleLayout>(layout);
    std::optional<std::vector<std::uint8_t>> nonce;
    reader.Read(nonce);
    if (!nonce) Corrupt("a bundle's nonce is absent");
    bundle.nonce = std::move(*nonce);
    bundle.chunkIndex.fileName = ReadText(reader, "chunk index file name");
    reader.Read(bundle.chunkIndex.size);
    bundle.chunkIndex.sha256 = ReadText(reader, "chunk index SHA-256");
    return bundle;
}

ManifestAsset ReadAsset(Pellix::Core::Reader& reader) {
    ManifestAsset asset;
    asset.location = ReadText(reader, "asset location");
    reader.Read(asset.bundle);
    std::uint8_t kind = 0;
    reader.Read(kind);
    // The byte is cast even when it names no AssetKind; ValidateAsset refuses it later, with the
    // location in its message.
    asset.kind = static_cast<AssetKind>(kind);
    return asset;
}

PackageManifest ReadManifest(Pellix::Core::Reader& reader) {
    std::uint32_t magic = 0;
    reader.Read(magic);
    if (magic != Magic)
        Corrupt("it does not start like a package manifest (restored with another key than it was made with, "
                "or not a manifest at all)");
    std::int32_t formatVersion = 0;
    reader.Read(formatVersion);
    if (formatVersion < 1 || formatVersion > FormatVersion)
        Corrupt(fmt::format("it is of manifest format version {}, and this launcher reads format versions 1 to {} "
                            "only (a newer launcher is needed)",
                            formatVersion, FormatVersion));
    PackageManifest manifest;
    manifest.formatVersion = formatVersion;
    manifest.packageName = ReadText(reader, "package name");
    manifest.packageVersion = ReadText(reader, "package version");
    manifest.scheme = ReadText(reader, "scheme");
    const auto bundleCount = ReadCount(reader, "bundle");
    manifest.bundles.reserve(static_cast<std::size_t>(std::min<std::int32_t>(bundleCount, 1 << 16)));
    for (std::int32_t i = 0; i < bundleCount; ++i) manifest.bundles.push_back(ReadBundle(reader, formatVersion));
    const auto assetCount = ReadCount(reader, "asset");
    manifest.assets.reserve(static_cast<std::size_t>(std::min<std::int32_t>(assetCount, 1 << 16)));
    for (std::int32_t i = 0; i < assetCount; ++i) manifest.assets.push_back(ReadAsset(reader));
    return manifest;
}

constexpr std::size_t MaxNonceSize = 32;

bool IsHex64(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void ValidateFormat2Fields(const ManifestBundle& bundle, std::int32_t formatVersion) {
    const auto& index = bundle.chunkIndex;
    if (formatVersion < 2) {
        if (bundle.layout != BundleLayout::Whole || !bundle.nonce.empty() || index != ChunkIndexRef{})
            Corrupt(fmt::format("bundle '{}' carries a layout, a nonce or a chunk index, which format version 1 "
                                "cannot hold (write format version 2)",
                                bundle.fileName));
        return;
    }
    if (bundle.layout != BundleLayout::Whole && bundle.layout != BundleLayout::Chunked)
        Corrupt(fmt::format("bundle '{}' is of unknown layout {}", bundle.fileName, static_cast<int>(bundle.layout)));
    if (bundle.nonce.size() > MaxNonceSize)
        Corrupt(fmt::format("bundle '{}' has a nonce of {} bytes (at most {})", bundle.fileName, bundle.nonce.size(),
                            MaxNonceSize));
    if (bundle.layout == BundleLayout::Whole) {
        if (index != ChunkIndexRef{})
            Corrupt(fmt::format("bundle '{}' is stored whole and yet names a chunk index", bundle.fileName));
        return;
    }
    if (!PackageFileNames::IsSafeName(index.fileName) || index.fileName == bundle.fileName)
        Corrupt(fmt::format("bundle '{}' names its chunk index '{}', which is not a usable file name", bundle.fileName,
                            index.fileName));
    if (!IsHex64(index.sha256))
        Corrupt(
            fmt::format("the chunk index of bundle '{}' has no SHA-256 (64 lowercase hex digits)", bundle.fileName));
    if (index.size <= 0)
        Corrupt(fmt::format("the chunk index of bundle '{}' has a size of {}", bundle.fileName, index.size));
}

void ValidateBundle(const ManifestBundle& bundle, std::size_t index, std::size_t bundleCount,
                    std::int32_t formatVersion, std::unordered_set<std::string_view>& names) {
    if (!PackageFileNames::IsBundleFileName(bundle.fileName))
        Corrupt(fmt::format("bundle {} is named '{}', which is not a bundle file name (64 lowercase hex digits "
                            "and \".bundle\")",
                            index, bundle.fileName));
    if (bundle.fileName.compare(0, bundle.sha256.size(), bundle.sha256) != 0 || bundle.sha256.size() != 64)
        Corrupt(fmt::format("bundle '{}' does not carry the SHA-256 its name gives", bundle.fileName));
    if (!names.insert(bundle.fileName).second) Corrupt(fmt::format("bundle '{}' is listed twice", bundle.fileName));
    if (bundle.size < 0) Corrupt(fmt::format("bundle '{}' has a negative size", bundle.fileName));
    for (const auto dependency : bundle.dependencies) {
        if (dependency < 0 || static_cast<std::size_t>(dependency) >= bundleCount ||
            static_cast<std::size_t>(dependency) == index)
            Corrupt(fmt::format("bundle '{}' depends on bundle {}, which is not another bundle of the manifest",
                                bundle.fileName, dependency));
    }
    ValidateFormat2Fields(bundle, formatVersion);
}

void ValidateAsset(const ManifestAsset& asset, std::size_t bundleCount) {
    if (asset.location.empty()) Corrupt("an asset has an empty location");
    if (asset.bundle < 0 || static_cast<std::size_t>(asset.bundle) >= bundleCount)
        Corrupt(fmt::format("the asset '{}' is in bundle {}, which the manifest does not list", asset.location,
                            asset.bundle));
    if (asset.kind != AssetKind::TextAsset && asset.kind != AssetKind::Scene)
        Corrupt(fmt::format("the asset '{}' is of unknown kind {}", asset.location, static_cast<int>(asset.kind)));
}

}  // namespace

std::vector<std::uint8_t> Encode(const PackageManifest& manifest) {
    // Roughly a bundle entry per 120 bytes and an asset entry per 64.
    const auto hint = 256 + manifest.bundles.size() * 120 + manifest.assets.size() * 64;
    Pellix::Core::PellixArrayBufferWriter buffer(static_cast<std::int32_t>(std::min<std::size_t>(hint, 1 << 30)));
    Pellix::Core::Writer writer(buffer);
    if (manifest.formatVersion < 2)  // what format 1 cannot hold would be dropped
        for (const auto& bundle : manifest.bundles) ValidateFormat2Fields(bundle, manifest.formatVersion);
    writer.Write(Magic);
    writer.Write(manifest.formatVersion);
    writer.WriteUtf8(manifest.packageName);
    writer.WriteUtf8(manifest.packageVersion);
    writer.WriteUtf8(manifest.scheme);
    writer.WriteCollectionHeader(static_cast<std::int32_t>(manifest.bundles.size()));
    for (const auto& bundle : manifest.bundles) {
        writer.WriteUtf8(bundle.fileName);
        writer.WriteUtf8(bundle.sha256);
        writer.Write(bundle.size);
        writer.Write(bundle.crc);
        writer.Write(bundle.dependencies);
        if (manifest.formatVersion < 2) continue;
        writer.Write(static_cast<std::uint8_t>(bundle.layout));
        writer.Write(bundle.nonce);
        writer.WriteUtf8(bundle.chunkIndex.fileName);
        writer.Write(bundle.chunkIndex.size);
        writer.WriteUtf8(bundle.chunkIndex.sha256);
    }
    writer.WriteCollectionHeader(static_cast<std::int32_t>(manifest.assets.size()));
    for (const auto& asset : manifest.assets) {
        writer.WriteUtf8(asset.location);
        writer.Write(asset.bundle);
        writer.Write(static_cast<std::uint8_t>(asset.kind));
    }
    return buffer.TakeWritten();
}

PackageManifest Decode(std::span<const std::uint8_t> bytes) {
    Pellix::Core::Reader reader(bytes);
    PackageManifest manifest;
    // The reader's own errors are turned into ManifestFormatException here, the one type
    // ManifestFile::Restore catches around Decode.
    try {
        manifest = ReadManifest(reader);
    } catch (const std::out_of_range&) {
        Corrupt("it is truncated (it ends in the middle of a value)");
    } catch (const Pellix::Core::PellixError& error) {
        Corrupt(fmt::format("it is not a sound encoding ({})", error.what()));
    }
    // Without this, a complete manifest followed by other bytes would decode without complaint.
    if (!reader.Eof()) Corrupt(fmt::format("{} bytes follow its end", reader.Remaining()));
    Validate(manifest);
    return manifest;
}

void Validate(const PackageManifest& manifest) {
    if (manifest.formatVersion < 1 || manifest.formatVersion > FormatVersion)
        Corrupt(fmt::format("its format version {} is not one of 1 to {}", manifest.formatVersion, FormatVersion));
    if (!PackageFileNames::IsSafeName(manifest.packageName))
        Corrupt(fmt::format("its package name '{}' is not a usable name", manifest.packageName));
    if (!PackageFileNames::IsSafeName(manifest.packageVersion))
        Corrupt(fmt::format("its version '{}' is not a usable version", manifest.packageVersion));
    std::unordered_set<std::string_view> names;
    names.reserve(manifest.bundles.size());
    for (std::size_t i = 0; i < manifest.bundles.size(); ++i)
        ValidateBundle(manifest.bundles[i], i, manifest.bundles.size(), manifest.formatVersion, names);
    for (const auto& asset : manifest.assets) ValidateAsset(asset, manifest.bundles.size());
    if (const auto twice = LocationTable(manifest.assets).Duplicate())
        Corrupt(fmt::format("the location '{}' is listed twice", manifest.assets[*twice].location));
}

}  // namespace Kelvane::Packages::ManifestCodec
