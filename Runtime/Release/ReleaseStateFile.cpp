#include "Runtime/Release/ReleaseStateFile.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Files/ReadAll.h"

namespace Kelvane::Core::Release::ReleaseStateFile {

namespace {

using nlohmann::json;

TrustState FromJson(const json& data) {
    TrustState state;
    state.sequence = data.at("sequence").get<std::uint64_t>();
    state.version = data.at("version").get<std::string>();
    for (const auto& key : data.at("announcedKeys"))
        state.announcedKeys.push_back({key.at("id").get<std::string>(), key.at("publicKey").get<std::string>()});
    for (const auto& id : data.at("revokedKeys")) state.revokedKeys.push_back(id.get<std::string>());
    return state;
}

}  // namespace

std::filesystem::path PathFor(const std::filesystem::path& persistentDataPath, const std::string& packageName) {
    return persistentDataPath / "Release" / (packageName + ".json");
}

TrustState Read(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    const auto text = Zeltra::ReadAllText(file);
    try {
        return FromJson(Zeltra::BoundedJson::Parse(text, file.string(), Zeltra::BoundedJson::DataDepth));
    } catch (const std::exception& e) {
        throw InvalidOperationException(
            fmt::format("The release state '{}' is damaged ({}); the launcher will not forget the newest release it "
                        "trusted: restore the file, or delete it to trust the server's current release again.",
                        file.string(), MessageOf(e)));
    }
}

void Write(const std::filesystem::path& file, const TrustState& state) {
    json keys = json::array();
    for (const auto& key : state.announcedKeys) keys.push_back({{"id", key.keyId}, {"publicKey", key.publicKeyBase64}});
    const json data = {{"sequence", state.sequence},
                       {"version", state.version},
                       {"announcedKeys", keys},
                       {"revokedKeys", state.revokedKeys}};
    std::filesystem::create_directories(file.parent_path());
    Zeltra::AtomicFile::Write(file, data.dump(2) + "\n");
}

}  // namespace Kelvane::Core::Release::ReleaseStateFile
