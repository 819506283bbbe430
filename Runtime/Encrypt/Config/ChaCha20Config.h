#pragma once
// Key configuration of the ChaCha20 scheme: a 32-byte key and a 12-byte nonce.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Runtime/Encrypt/Config/EncryptConfig.h"

namespace Kelvane::Core::Encrypt::Config {

class ChaCha20Config : public EncryptConfig<ChaCha20Config, std::vector<std::uint8_t>> {
public:
    static constexpr std::string_view ClassName = "ChaCha20Config";
    static constexpr std::string_view SchemeName = "chacha20";

    std::vector<std::uint8_t> nonce;

    // A new random 32-byte key, then a new random 12-byte nonce.
    void RegenerateKey() override;

    // {"key": base64, "nonce": base64}. Raises InvalidOperationException naming `source` when the data is
    // malformed.
    void FromJson(const nlohmann::json& data, std::string_view source);
    nlohmann::json ToJson() const;
};

}  // namespace Kelvane::Core::Encrypt::Config
