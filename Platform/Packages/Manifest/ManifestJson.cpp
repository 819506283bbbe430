#include "Platform/Packages/Manifest/ManifestJson.h"

#include <nlohmann/json.hpp>

#include "Platform/Packages/Manifest/ManifestCodec.h"

namespace Kelvane::Packages::ManifestJson {

namespace {
const char* KindName(AssetKind kind) { return kind == AssetKind::Scene ? "scene" : "text"; }
}  // namespace

std::string ToJson(const PackageManifest& manifest, int indent) {
    nlohmann::ordered_json bundles = nlohmann::ordered_json::array();
    for (const auto& bundle : manifest.bundles)
        bundles.push_back({{"fileName", bundle.fileName},
                           {"sha256", bundle.sha256},
                           {"size", bundle.size},
                           {"crc", bundle.crc},
                           {"dependencies", bundle.dependencies}});
    nlohmann::ordered_json assets = nlohmann::ordered_json::array();
    for (const auto& asset : manifest.assets)
        assets.push_back({{"location", asset.location}, {"bundle", asset.bundle}, {"kind", KindName(asset.kind)}});
    const nlohmann::ordered_json json{{"formatVersion", ManifestCodec::FormatVersion},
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
        manifest.packageName = json.at("packageName").get<std::string>();
        manifest.packageVersion = json.at("packageVersion").get<std::string>();
        manifest.scheme = json.at("scheme").get<std::string>();
        const auto& bundles = json.at("bundles");
        manifest.bundles.reserve(bundles.size());
        for (const auto& bundle : bundles)
            manifest.bundles.push_back({.fileName = bundle.at("fileName").get<std::string>(),
                                        .sha256 = bundle.at("sha256").get<std::string>(),
                                        .size = bundle.at("size").get<std::int64_t>(),
                                        .crc = bundle.at("crc").get<std::uint32_t>(),
                                        .dependencies = bundle.at("dependencies").get<std::vector<std::int32_t>>()});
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
