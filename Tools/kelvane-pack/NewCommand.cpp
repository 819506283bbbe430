// kelvane-pack new DIR [--package main] [--scheme chacha20]: a new game project (GameProject.h) with fresh keys,
// which `kelvane-pack game DIR --out OUT --version 1.0` builds as it is.

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "GameProject.h"
#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "ProjectTemplate.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Encrypt/Shared/CryptoUtils.h"
#include "SchemeCipher.h"

namespace Kelvane::Pack {

namespace {

namespace fs = std::filesystem;
namespace AtomicFile = Zeltra::AtomicFile;

constexpr int DynamicKeyLength = 32;

struct NewOptions {
    fs::path project;
    std::string package = "main";
    std::string scheme = "chacha20";
};

std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void RunNew(const NewOptions& options) {
    if (!Packages::PackageFileNames::IsSafeName(options.package)) {
        throw CommandError(
            fmt::format("the package name '{}' is not letters, digits, '.', '_' and '-'", options.package));
    }
    std::error_code error;
    if (fs::exists(options.project) && !fs::is_empty(options.project, error)) {
        throw CommandError(
            fmt::format("'{}' exists and is not empty; a new project needs a new directory", options.project.string()));
    }
    const Core::Bootstrap defaults;
    const auto& scheme = SchemeCipher::SchemeNamed(options.scheme);
    const auto pair = Core::CodeSignature::GenerateKeyPair();
    const auto release = Core::CodeSignature::GenerateKeyPair();
    const auto keyConfiguration = Core::Encrypt::GenerateKeyConfiguration(scheme);
    const auto dynamicKey = Core::Encrypt::Shared::CryptoUtils::GenerateRandomBytes(DynamicKeyLength);
    const auto staticKey = Core::Encrypt::Shared::CryptoUtils::GenerateRandomBytes(DynamicKeyLength);
    const auto config = ProjectTemplate::LauncherConfig(options.package, Core::Encrypt::ToString(scheme.option),
                                                        pair.publicKeyBase64, release.publicKeyBase64);
    const auto scene = ProjectTemplate::Scene();
    const auto entry = ProjectTemplate::EntryScript();
    const auto publicKey = pair.publicKeyBase64 + "\n";
    const auto releasePublicKey = release.publicKeyBase64 + "\n";

    const auto root = options.project;
    const auto package = root / "package";
    const std::vector<fs::path> directories{root / "src", root / "keys",
                                            (package / defaults.selectedHotScene).parent_path(),
                                            (package / defaults.dynamicSecretKeyPath).parent_path()};
    for (const auto& directory : directories) fs::create_directories(directory);
    using Permissions = AtomicFile::Permissions;
    const AtomicFile::File files[] = {
        {root / GameProject::LauncherConfigName, BytesOf(config)},
        {root / "src" / "EntryPoint.lua", BytesOf(entry)},
        {package / defaults.selectedHotScene, BytesOf(scene)},
        {package / defaults.dynamicSecretKeyPath, dynamicKey, Permissions::OwnerOnly},
        {GameProject::KeyConfigurationOf(root, scheme), BytesOf(keyConfiguration), Permissions::OwnerOnly},
        {root / GameProject::SigningKeyName, BytesOf(pair.privateKeyPem), Permissions::OwnerOnly},
        {root / GameProject::SigningPublicKeyName, BytesOf(publicKey)},
        {root / GameProject::ReleaseKeyName, BytesOf(release.privateKeyPem), Permissions::OwnerOnly},
        {root / GameProject::StaticKeyName, staticKey, Permissions::OwnerOnly},
        {root / GameProject::ReleasePublicKeyName, BytesOf(releasePublicKey)},
    };
    try {
        AtomicFile::WriteAll(files);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot write the project: {}", e.Message()));
    }
    fmt::print("new game project in {} (package {}, {}; its keys are secrets: keep keys/ and the dynamic key out of "
               "public places)\nbuild it: kelvane-pack game {} --out OUT --version 1.0\n",
               root.string(), options.package, scheme.name, root.string());
}

void AddNew(CLI::App& app) {
    auto options = std::make_shared<NewOptions>();
    auto* command = app.add_subcommand("new", "Make a minimal game project: a scene, an entry script, fresh keys, "
                                              "a launcher configuration DIR/launcher.json");
    command->add_option("DIR", options->project, "Directory of the new project (missing or empty)")->required();
    command->add_option("--package", options->package, "Package name")->capture_default_str();
    command->add_option("--scheme", options->scheme, "Cipher scheme of the package")
        ->capture_default_str()
        ->check(SchemeCipher::SchemeCheck());
    command->callback([options] { RunNew(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddNew);

}  // namespace

}  // namespace Kelvane::Pack
