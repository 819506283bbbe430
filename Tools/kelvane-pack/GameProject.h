#pragma once
// A game project as `kelvane-pack new` makes it and `kelvane-pack game` builds it (docs/GAME-PACKAGE.md):
//
//   launcher.json                         the launcher's settings (packageName, encryptionOption, codeSigningPublicKey, ...)
//   src/                                  the game code, annotated Lua; the entry class and method of the settings
//   package/                              the package source, files at their package locations, among them
//     <selectedHotScene>                  the first scene
//     <dynamicSecretKeyPath>              the dynamic key
//   keys/<scheme class>.asset.json        the key configuration of encryptionOption (keys/ChaCha20Config.asset.json)
//   keys/Signing.pem                      the Ed25519 key whose public half is codeSigningPublicKey
//   keys/Release.pem                      the Ed25519 key that signs the release record, one of releasePublicKeys
//   keys/StaticSecretKey.bytes            optional: the launcher's static key (else the one in --resources)
//   Constants.json                        optional: constants the game code decrypts through the keys

#include <filesystem>
#include <optional>
#include <string>

#include "Runtime/Encrypt/Schemes.h"

namespace Kelvane::Pack {

// The boot settings a project's package is built for: launcher.json over the launcher's defaults.
struct GameSettings {
    std::string packageName;
    std::string hotCodeName;
    std::string hotUpdateClassName;
    std::string hotUpdateMethodName;
    std::string selectedHotScene;
    std::string dynamicSecretKeyPath;
    std::string aotDllListFilePath;
    std::string codeSigningPublicKey;
    Core::Encrypt::EncryptionOption encryptionOption = Core::Encrypt::EncryptionOption::Xor;
};

class GameProject {
public:
    // Reads DIR/launcher.json and checks that every required part is there; CommandError names the part missing.
    static GameProject Open(const std::filesystem::path& root);
    // Checks that keys/Signing.pem is there and signs for codeSigningPublicKey (the launcher accepts no other code).
    void CheckSigningKey() const;

    static constexpr const char* LauncherConfigName = "launcher.json";
    static constexpr const char* SigningKeyName = "keys/Signing.pem";
    static constexpr const char* SigningPublicKeyName = "keys/Signing.pub";
    static constexpr const char* ReleaseKeyName = "keys/Release.pem";
    static constexpr const char* ReleasePublicKeyName = "keys/Release.pub";
    static constexpr const char* StaticKeyName = "keys/StaticSecretKey.bytes";

    const std::filesystem::path& Root() const noexcept { return _root; }
    const GameSettings& Settings() const noexcept { return _settings; }
    const Core::Encrypt::Scheme& Scheme() const;

    std::filesystem::path Sources() const { return _root / "src"; }
    std::filesystem::path PackageSource() const { return _root / "package"; }
    std::filesystem::path DynamicKey() const { return PackageSource() / _settings.dynamicSecretKeyPath; }
    std::filesystem::path KeyConfiguration() const { return KeyConfigurationOf(_root, Scheme()); }
    std::filesystem::path SigningKey() const { return _root / SigningKeyName; }
    std::filesystem::path ReleaseKey() const { return _root / ReleaseKeyName; }
    std::filesystem::path StaticKey() const { return _root / StaticKeyName; }
    std::optional<std::filesystem::path> Constants() const;
    // The game code's assembly name: hotCodeName without ".dll" ("HotUpdate.Code").
    std::string AssemblyName() const;

    static std::filesystem::path KeyConfigurationOf(const std::filesystem::path& root,
                                                    const Core::Encrypt::Scheme& scheme);

private:
    explicit GameProject(std::filesystem::path root) : _root(std::move(root)) {}
    void ReadSettings();
    void CheckParts() const;

    std::filesystem::path _root;
    GameSettings _settings;
};

}  // namespace Kelvane::Pack
