#pragma once
// Key configuration of the AES scheme: a 32-byte key and a 16-byte IV.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Runtime/Encrypt/Config/EncryptConfig.h"

namespace Kelvane::Core::Encrypt::Config {

class AesConfig : public EncryptConfig<AesConfig, std::vector<std::uint8_t>> {
public:
    static constexpr std::string_view ClassName = "AesConfig";
    static constexpr std::string_view SchemeName = "aes";

    std::vector<std::uint8_t> iv;

    // A new random 32-byte key, then a new random 16-byte IV.
    void RegenerateKey() override;

    // {"key": base64, "iv": base64}. Raises InvalidOperationException naming `source` when the data is malformed.
    void FromJson(const nlohmann::json& data, std::string_view source);
    nlohmann::json ToJson() const;
};

}  // namespace Kelvane::Core::Encrypt::Config
