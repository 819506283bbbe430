#include "GameProject.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/CodeSignature.h"

namespace Kelvane::Pack {

namespace {

constexpr std::string_view SigningProbe = "kelvane-pack game: the signing key matches codeSigningPublicKey";

std::span<const std::uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A project part that must be there; `what` names it, `why` says what needs it.
void Require(const std::filesystem::path& path, bool directory, const std::string& what, const std::string& why) {
    std::error_code error;
    const bool there =
        directory ? std::filesystem::is_directory(path, error) : std::filesystem::is_regular_file(path, error);
    if (there) return;
    throw CommandError(fmt::format("the game project has no {} at '{}' ({}); `kelvane-pack new DIR` makes a project "
                                   "with every part, docs/GAME-PACKAGE.md lists them",
                                   what, path.string(), why));
}

Core::Encrypt::EncryptionOption OptionOf(const nlohmann::json& value, const std::string& file) {
    std::optional<Core::Encrypt::EncryptionOption> option;
    if (value.is_string()) option = Core::Encrypt::ParseEncryptionOption(value.get<std::string>());
    if (value.is_number_integer()) option = Core::Encrypt::EncryptionOptionFromNumber(value.get<std::int64_t>());
    if (!option) {
        throw CommandError(fmt::format("'{}': encryptionOption = {}: expected {}", file,
                                       Zeltra::BoundedJson::Excerpt(value), Core::Encrypt::EncryptionOptionValues()));
    }
    return *option;
}

}  // namespace

GameProject GameProject::Open(const std::filesystem::path& root) {
    if (!std::filesystem::is_directory(root)) {
        throw CommandError(fmt::format("'{}' is not a game project directory (`kelvane-pack new {}` makes one)",
                                       root.string(), root.string()));
    }
    GameProject project(std::filesystem::absolute(root).lexically_normal());
    project.ReadSettings();
    project.CheckParts();
    return project;
}

void GameProject::ReadSettings() {
    const auto file = _root / LauncherConfigName;
    Require(file, false, "launcher configuration", "the launcher's settings the package is built for");
    nlohmann::json document;
    try {
        document = Zeltra::BoundedJson::Parse(Zeltra::ReadAllText(file), file.string());
    } catch (const Zeltra::BoundedJson::ParseError& e) {
        throw CommandError(fmt::format("'{}' {}", file.string(), e.Reason()));
    }
    if (!document.is_object())
        throw CommandError(fmt::format("'{}' must hold one JSON object of boot settings", file.string()));

    const Core::Bootstrap defaults;
    _settings = {defaults.packageName,         defaults.hotCodeName,          defaults.hotUpdateClassName,
                 defaults.hotUpdateMethodName, defaults.selectedHotScene,     defaults.dynamicSecretKeyPath,
                 defaults.aotDllListFilePath,  defaults.codeSigningPublicKey, defaults.encryptionOption};
    const std::pair<const char*, std::string*> texts[] = {
        {"packageName", &_settings.packageName},
        {"hotCodeName", &_settings.hotCodeName},
        {"hotUpdateClassName", &_settings.hotUpdateClassName},
        {"hotUpdateMethodName", &_settings.hotUpdateMethodName},
        {"selectedHotScene", &_settings.selectedHotScene},
        {"dynamicSecretKeyPath", &_settings.dynamicSecretKeyPath},
        {"aotDllListFilePath", &_settings.aotDllListFilePath},
        {"codeSigningPublicKey", &_settings.codeSigningPublicKey},
    };
    for (const auto& [name, target] : texts) {
        const auto found = document.find(name);
        if (found == document.end()) continue;
        if (!found->is_string()) throw CommandError(fmt::format("'{}': {} must be a string", file.string(), name));
        *target = found->get<std::string>();
    }
    if (const auto found = document.find("encryptionOption"); found != document.end()) {
        _settings.encryptionOption = OptionOf(*found, file.string());
    }
}

void GameProject::CheckParts() const {
    Require(Sources(), true, "game code folder",
            "its Lua sources hold the entry class " + _settings.hotUpdateClassName);
    Require(PackageSource(), true, "package source folder", "its files are the package's assets");
    Require(PackageSource() / _settings.selectedHotScene, false, "first scene", "boot setting selectedHotScene");
    Require(DynamicKey(), false, "dynamic key", "boot setting dynamicSecretKeyPath");
    Require(KeyConfiguration(), false, "key configuration",
            fmt::format("boot setting encryptionOption {}", Core::Encrypt::ToString(_settings.encryptionOption)));
}

void GameProject::CheckSigningKey() const {
    Require(SigningKey(), false, "signing key", "it signs the game code for codeSigningPublicKey");
    if (_settings.codeSigningPublicKey.empty()) {
        throw CommandError(
            fmt::format("'{}' sets no codeSigningPublicKey: the launcher would accept no game code; set it "
                        "to the public half of {} ({})",
                        (_root / LauncherConfigName).string(), SigningKeyName, SigningPublicKeyName));
    }
    try {
        const auto signature = Core::CodeSignature::Sign(BytesOf(SigningProbe), Zeltra::ReadAllText(SigningKey()));
        Core::CodeSignature::Verify(BytesOf(SigningProbe), signature, _settings.codeSigningPublicKey);
    } catch (const CryptographicException& e) {
        throw CommandError(fmt::format("{} does not sign for the codeSigningPublicKey of {}: {}", SigningKey().string(),
                                       LauncherConfigName, e.Message()));
    }
}

const Core::Encrypt::Scheme& GameProject::Scheme() const {
    return *Core::Encrypt::FindScheme(_settings.encryptionOption);
}

std::optional<std::filesystem::path> GameProject::Constants() const {
    const auto file = _root / "Constants.json";
    return std::filesystem::exists(file) ? std::optional(file) : std::nullopt;
}

std::string GameProject::AssemblyName() const {
    const std::string& name = _settings.hotCodeName;
    return name.ends_with(".dll") ? name.substr(0, name.size() - 4) : name;
}

std::filesystem::path GameProject::KeyConfigurationOf(const std::filesystem::path& root,
                                                      const Core::Encrypt::Scheme& scheme) {
    return root / "keys" / (std::string(scheme.configClass) + ".asset.json");
}

}  // namespace Kelvane::Pack
