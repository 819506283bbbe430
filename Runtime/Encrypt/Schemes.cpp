/*
 * Keeps one table row per cipher scheme and answers lookups, key parsing and key generation from
 * it. A key configuration goes from file text to a data asset, is matched against the row's class,
 * and its data then reaches the row's reader, which checks the key material and returns an encrypt
 * and decrypt pair. Those functions share ownership of the parsed configuration, so they do not
 * depend on the text or JSON it came from. Generation runs the other way, from a fresh
 * configuration to asset text.
 */
#include "Runtime/Encrypt/Schemes.h"

#include <array>

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Resources/DataAssetFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Bundle/AesBundle.h"
#include "Runtime/Encrypt/Bundle/ChaCha20Bundle.h"
#include "Runtime/Encrypt/Bundle/XorBundle.h"
#include "Runtime/Encrypt/Config/AesConfig.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"
#include "Runtime/Encrypt/Config/XorConfig.h"
#include "Runtime/Encrypt/Shared/AesUtil.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt {

namespace {

using Config::AesConfig;
using Config::ChaCha20Config;
using Config::XorConfig;
using Shared::AesUtil;
using Shared::ChaCha20Util;

template <class TBundle>
std::shared_ptr<IBundleEncryptionConfig> MakeBundle() {
    return std::make_shared<TBundle>();
}

template <class TConfig>
nlohmann::json GenerateKeys() {
    TConfig config;
    config.RegenerateKey();
    return config.ToJson();
}

template <class TConfig>
std::shared_ptr<const TConfig> Read(const nlohmann::json& data, std::string_view source) {
    auto config = std::make_shared<TConfig>();
    config->FromJson(data, source);
    return config;
}

// The cipher's own size check, reported against the key configuration.
template <class Check>
void CheckSizes(std::string_view source, Check check) {
    // Only ArgumentException is translated, which puts the source in front of the cipher's own
    // message; other exceptions pass through unchanged.
    try {
        check();
    } catch (const ArgumentException& e) {
        throw InvalidOperationException(fmt::format("{}: {}", source, e.Message()));
    }
}

KeyedCipher XorKeys(const nlohmann::json& data, std::string_view source) {
    auto config = Read<XorConfig>(data, source);
    // Any key of one byte or more is accepted, so this scheme needs no CheckSizes call.
    if (config->key.empty())
        throw InvalidOperationException(
            fmt::format("{}: the field \"key\" is empty; the XOR key needs at least one byte", source));
    auto transform = [config](std::vector<std::uint8_t> bytes) {
        XorBuffer(bytes, config->key);
        return bytes;
    };
    // XOR with the same key is its own inverse, so one function serves both directions: 0x41 ^
    // 0x0F = 0x4E, and 0x4E ^ 0x0F = 0x41.
    return {transform, transform};
}

KeyedCipher AesKeys(const nlohmann::json& data, std::string_view source) {
    auto config = Read<AesConfig>(data, source);
    // Checking while reading makes a wrong size fail here, with the source named, and not at the
    // first encryption.
    CheckSizes(source, [&] { AesUtil::ValidateKeyAndIv(config->key, config->iv); });
    return {[config](std::vector<std::uint8_t> bytes) { return AesUtil::AesEncrypt(bytes, config->key, config->iv); },
            [config](std::vector<std::uint8_t> bytes) { return AesUtil::AesDecrypt(bytes, config->key, config->iv); }};
}

KeyedCipher ChaCha20Keys(const nlohmann::json& data, std::string_view source) {
    auto config = Read<ChaCha20Config>(data, source);
    CheckSizes(source, [&] { ChaCha20Util::ValidateKeyAndNonce(config->key, config->nonce); });
    return {[config](std::vector<std::uint8_t> bytes) {
                return ChaCha20Util::ChaCha20Encrypt(bytes, config->key, config->nonce);
            },
            [config](std::vector<std::uint8_t> bytes) {
                return ChaCha20Util::ChaCha20Decrypt(bytes, config->key, config->nonce);
            }};
}

// Rows are aggregate-initialized, so their values must follow the field order of Scheme.
// FindScheme returns pointers into this array, which stay valid because it has static storage.
const std::array<Scheme, 3> Table{{
    {EncryptionOption::Xor, XorConfig::SchemeName, XorConfig::ClassName, &MakeBundle<Bundle::XorBundle>,
     &GenerateKeys<XorConfig>, &XorKeys},
    {EncryptionOption::Aes, AesConfig::SchemeName, AesConfig::ClassName, &MakeBundle<Bundle::AesBundle>,
     &GenerateKeys<AesConfig>, &AesKeys},
    {EncryptionOption::ChaCha20, ChaCha20Config::SchemeName, ChaCha20Config::ClassName,
     &MakeBundle<Bundle::ChaCha20Bundle>, &GenerateKeys<ChaCha20Config>, &ChaCha20Keys},
}};

}  // namespace

std::span<const Scheme> Schemes() { return Table; }

// The comparison is exact and case-sensitive, so a name in other capitals finds nothing.
const Scheme* FindScheme(std::string_view name) {
    for (const auto& scheme : Table)
        if (scheme.name == name) return &scheme;
    return nullptr;
}

const Scheme* FindScheme(EncryptionOption option) {
    for (const auto& scheme : Table)
        if (scheme.option == option) return &scheme;
    return nullptr;
}

KeyedCipher ReadKeyConfiguration(const Scheme& scheme, const std::filesystem::path& file) {
    return ParseKeyConfiguration(scheme, Zeltra::ReadAllText(file), file.string());
}

KeyedCipher ParseKeyConfiguration(const Scheme& scheme, std::string_view text, std::string_view source) {
    // Declared outside the try block because the type check and the key reader still need it
    // afterwards.
    Zeltra::DataAssetFile asset;
    try {
        asset = Zeltra::DataAssetFile::Parse(text, source);
    } catch (const Zeltra::BoundedJson::ParseError& e) {
        throw InvalidOperationException(fmt::format("'{}' is not a key configuration: it {}", source, e.Reason()));
    }
    // The type is compared before any field is read, so another scheme's file is reported as the
    // wrong type and not as one with missing or badly sized fields.
    if (asset.type != scheme.configClass) {
        throw InvalidOperationException(
            fmt::format("'{}' holds a data asset of type {}, not the {} key configuration \"{}\"", source,
                        Zeltra::BoundedJson::Excerpt(asset.type, 40), ToString(scheme.option), scheme.configClass));
    }
    return scheme.readKeys(asset.data, source);
}

std::string GenerateKeyConfiguration(const Scheme& scheme) {
    return Zeltra::DataAssetFile{std::string(scheme.configClass), scheme.generateKeys()}.Format();
}

}  // namespace Kelvane::Core::Encrypt
