#pragma once
// The key configuration of a cipher scheme: the key (EncryptConfig) and the cipher's further fields
// (TCipher::Material, described by TCipher::Fields), read from and written to base64 JSON fields; and the key
// configurations of the three schemes by their class names.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Runtime/Encrypt/Ciphers/Aes.h"
#include "Runtime/Encrypt/Ciphers/ChaCha20.h"
#include "Runtime/Encrypt/Ciphers/Cipher.h"
#include "Runtime/Encrypt/Ciphers/Xor.h"
#include "Runtime/Encrypt/Config/EncryptConfig.h"
#include "Runtime/Encrypt/Config/KeyField.h"
#include "Runtime/Encrypt/Config/KeyJson.h"
#include "Runtime/Encrypt/Shared/CryptoUtils.h"

namespace Kelvane::Core::Encrypt::Config {

template <Ciphers::Cipher TCipher>
class KeyConfig final : public EncryptConfig<KeyConfig<TCipher>, std::vector<std::uint8_t>>, public TCipher::Material {
public:
    static constexpr std::string_view ClassName = TCipher::ClassName;
    static constexpr std::string_view SchemeName = TCipher::SchemeName;

    // A new random key of a length from the cipher's range, then each further field in its order.
    void RegenerateKey() override {
        this->key = Shared::CryptoUtils::GenerateRandomBytes(TCipher::NewKeyLength.Draw());
        for (const auto& field : TCipher::Fields)
            this->*field.member = Shared::CryptoUtils::GenerateRandomBytes(field.generatedLength);
    }

    // {"key": base64, <field>: base64, ...}. Raises InvalidOperationException naming `source` and the field when
    // the data is malformed; the configuration is then left as it was.
    void FromJson(const nlohmann::json& data, std::string_view source) {
        auto newKey = KeyJson::ReadBytes(data, "key", source);
        typename TCipher::Material material;
        for (const auto& field : TCipher::Fields) material.*field.member = KeyJson::ReadBytes(data, field.name, source);
        static_cast<typename TCipher::Material&>(*this) = std::move(material);
        this->key = std::move(newKey);
    }

    nlohmann::json ToJson() const {
        nlohmann::json data{{"key", KeyJson::ToBase64(this->key)}};
        for (const auto& field : TCipher::Fields)
            data[std::string(field.name)] = KeyJson::ToBase64(this->*field.member);
        return data;
    }
};

using XorConfig = KeyConfig<Ciphers::Xor>;
using AesConfig = KeyConfig<Ciphers::Aes>;
using ChaCha20Config = KeyConfig<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Config
