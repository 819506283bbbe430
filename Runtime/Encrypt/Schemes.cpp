#include "Runtime/Encrypt/Schemes.h"

#include <array>

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Resources/DataAssetFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Bundle/SchemeBundle.h"
#include "Runtime/Encrypt/Ciphers/Aes.h"
#include "Runtime/Encrypt/Ciphers/ChaCha20.h"
#include "Runtime/Encrypt/Ciphers/Xor.h"
#include "Runtime/Encrypt/Config/KeyConfig.h"
#include "Runtime/Encrypt/FileNonce.h"
#include "Runtime/Misc/LetterCase.h"

namespace Kelvane::Core::Encrypt {

namespace {

template <class TCipher>
std::shared_ptr<IBundleEncryptionConfig> MakeBundle() {
    return std::make_shared<Bundle::SchemeBundle<TCipher>>();
}

template <class TCipher>
nlohmann::json GenerateKeys() {
    Config::KeyConfig<TCipher> config;
    config.RegenerateKey();
    return config.ToJson();
}

// The cipher's own check of the key material, reported against the key configuration.
template <class TCipher>
KeyedCipher ReadKeys(const nlohmann::json& data, std::string_view source) {
    auto config = std::make_shared<Config::KeyConfig<TCipher>>();
    config->FromJson(data, source);
    try {
        TCipher::Validate(config->key, *config);
    } catch (const ArgumentException& e) {
        throw InvalidOperationException(fmt::format("{}: {}", source, e.Message()));
    }
    using Ciphers::Bytes;
    return {[config](Bytes bytes) { return TCipher::Encrypt(std::move(bytes), config->key, *config); },
            [config](Bytes bytes) { return TCipher::Decrypt(std::move(bytes), config->key, *config); },
            [config](Bytes bytes, const Bytes& nonce) {
                return TCipher::Encrypt(std::move(bytes), config->key, TCipher::WithNonce(*config, nonce));
            },
            [config](Bytes bytes, const Bytes& nonce) {
                return TCipher::Decrypt(std::move(bytes), config->key, TCipher::WithNonce(*config, nonce));
            },
            [config](std::string_view purpose, std::span<const std::uint8_t> plain) {
                return DeriveFileNonce(config->key, purpose, plain, TCipher::NonceLength);
            }};
}

// A scheme's row: everything in it comes from its cipher.
template <Ciphers::Cipher TCipher>
constexpr Scheme Row() {
    return {TCipher::Option,      TCipher::SchemeName,    TCipher::ClassName,
            &MakeBundle<TCipher>, &GenerateKeys<TCipher>, &ReadKeys<TCipher>};
}

const std::array Table{Row<Ciphers::Xor>(), Row<Ciphers::Aes>(), Row<Ciphers::ChaCha20>()};

}  // namespace

std::span<const Scheme> Schemes() { return Table; }

const Scheme* FindScheme(std::string_view name) {
    for (const auto& scheme : Table)
        if (Misc::SameName(scheme.name, name, Misc::LetterCase::Ignored)) return &scheme;
    return nullptr;
}

const Scheme* FindScheme(EncryptionOption option) {
    for (const auto& scheme : Table)
        if (scheme.option == option) return &scheme;
    return nullptr;
}

const Scheme* FindSchemeOfClass(std::string_view configClass) {
    for (const auto& scheme : Table)
        if (Misc::SameName(scheme.configClass, configClass, Misc::LetterCase::Ignored)) return &scheme;
    return nullptr;
}

KeyedCipher ReadKeyConfiguration(const Scheme& scheme, const std::filesystem::path& file) {
    return ParseKeyConfiguration(scheme, Zeltra::ReadAllText(file), file.string());
}

KeyedCipher ParseKeyConfiguration(const Scheme& scheme, std::string_view text, std::string_view source) {
    Zeltra::DataAssetFile asset;
    try {
        asset = Zeltra::DataAssetFile::Parse(text, source);
    } catch (const Zeltra::BoundedJson::ParseError& e) {
        throw InvalidOperationException(fmt::format("'{}' is not a key configuration: it {}", source, e.Reason()));
    }
    if (!asset.IsOfType(scheme.configClass))
        throw InvalidOperationException(
            fmt::format("'{}' holds {}", source, KeyConfigurationMismatch(scheme, asset.type)));
    return scheme.readKeys(asset.data, source);
}

std::string GenerateKeyConfiguration(const Scheme& scheme) {
    return Zeltra::DataAssetFile{std::string(scheme.configClass), scheme.generateKeys()}.Format();
}

std::string KeyConfigurationMismatch(const Scheme& expected, std::string_view found) {
    if (const auto* scheme = FindSchemeOfClass(found))
        return fmt::format("the {} key configuration \"{}\", not the {} one \"{}\"", ToString(scheme->option),
                           scheme->configClass, ToString(expected.option), expected.configClass);
    return fmt::format("a data asset of type {}, not the {} key configuration \"{}\"",
                       Zeltra::BoundedJson::Excerpt(std::string(found), 40), ToString(expected.option),
                       expected.configClass);
}

std::string KeygenCommand(const Scheme& scheme, std::string_view file) {
    return fmt::format("`kelvane-pack keygen --scheme {} --out {}`", scheme.name, file);
}

}  // namespace Kelvane::Core::Encrypt
