#include "Platform/Packages/Manifest/ManifestJson.h"

#include <nlohmann/json.hpp>

#include "Platform/Packages/Manifest/ManifestCodec.h"

namespace Kelvane::Packages::ManifestJson {

namespace {
const char* KindName(AssetKind kind) { return kind == AssetKind::Scene ? "scene" : "text"; }

const char* LayoutName(BundleLayout layout) { return layout == BundleLayout::Chunked ? "chunked" : "whole"; }

BundleLayout LayoutOf(const std::string& name) {
    if (name == "whole") return BundleLayout::Whole;
    if (name == "chunked") return BundleLayout::Chunked;
    throw ManifestFormatException("not a manifest in JSON: unknown bundle layout '" + name + "'");
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 15]);
    }
    return text;
}

std::vector<std::uint8_t> HexBytes(const std::string& text) {
    const auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw ManifestFormatException("not a manifest in JSON: a nonce is not lowercase hex");
    };
    if (text.size() % 2 != 0) throw ManifestFormatException("not a manifest in JSON: a nonce has an odd length");
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    return bytes;
}

ManifestBundle BundleFromJson(const nlohmann::json& json, std::int32_t formatVersion) {
    ManifestBundle bundle{.fileName = json.at("fileName").get<std::string>(),
                          .sha256 = json.at("sha256").get<std::string>(),
                          .size = json.at("size").get<std::int64_t>(),
                          .crc = json.at("crc").get<std::uint32_t>(),
                          .dependencies = json.at("dependencies").get<std::vector<std::int32_t>>()};
    if (formatVersion < 2) return bundle;
    bundle.layout = LayoutOf(json.at("layout").get<std::string>());
    bundle.nonce = HexBytes(json.at("nonce").get<std::string>());
    const auto& index = json.at("chunkIndex");
    bundle.chunkIndex = {.fileName = index.at("fileName").get<std::string>(),
                         .size = index.at("size").get<std::int64_t>(),
                         .sha256 = index.at("sha256").get<std::string>()};
    return bundle;
}
}  // namespace

std::string ToJson(const PackageManifest& manifest, int indent) {
    nlohmann::ordered_json bundles = nlohmann::ordered_json::array();
    for (const auto& bundle : manifest.bundles) {
        nlohmann::ordered_json entry{{"fileName", bundle.fileName},
                                     {"sha256", bundle.sha256},
                                     {"size", bundle.size},
                                     {"crc", bundle.crc},
                                     {"dependencies", bundle.dependencies}};
        if (manifest.formatVersion >= 2) {
            entry["layout"] = LayoutName(bundle.layout);
            entry["nonce"] = HexText(bundle.nonce);
            entry["chunkIndex"] = {{"fileName", bundle.chunkIndex.fileName},
                                   {"size", bundle.chunkIndex.size},
                                   {"sha256", bundle.chunkIndex.sha256}};
        }
        bundles.push_back(std::move(entry));
    }
    nlohmann::ordered_json assets = nlohmann::ordered_json::array();
    for (const auto& asset : manifest.assets)
        assets.push_back({{"location", asset.location}, {"bundle", asset.bundle}, {"kind", KindName(asset.kind)}});
    const nlohmann::ordered_json json{{"formatVersion", manifest.formatVersion},
                                      {"packageName", manifest.packageName},
                                      {"packageVersion", manifest.packageVersion},
                                      {"scheme", manifest.scheme},
                                      {"bundles", std::move(bundles)},
                                      {"assets", std::move(assets)}};
    return json.dump(indent);
}

PackageManifest FromJson(std::string_view text) {
    try {
        const auto json = nlohmann::json::parse(text);
        PackageManifest manifest;
        manifest.formatVersion = json.at("formatVersion").get<std::int32_t>();
        manifest.packageName = json.at("packageName").get<std::string>();
        manifest.packageVersion = json.at("packageVersion").get<std::string>();
        manifest.scheme = json.at("scheme").get<std::string>();
        const auto& bundles = json.at("bundles");
        manifest.bundles.reserve(bundles.size());
        for (const auto& bundle : bundles) manifest.bundles.push_back(BundleFromJson(bundle, manifest.formatVersion));
        const auto& assets = json.at("assets");
        manifest.assets.reserve(assets.size());
        for (const auto& asset : assets)
            manifest.assets.push_back({.location = asset.at("location").get<std::string>(),
                                       .bundle = asset.at("bundle").get<std::int32_t>(),
                                       .kind = asset.at("kind").get_ref<const std::string&>() == "scene"
                                                   ? AssetKind::Scene
                                                   : AssetKind::TextAsset});
        return manifest;
    } catch (const nlohmann::json::exception& e) {
        throw ManifestFormatException(std::string("not a manifest in JSON: ") + e.what());
    }
}

}  // namespace Kelvane::Packages::ManifestJson
