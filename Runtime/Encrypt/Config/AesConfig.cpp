/*
 * Fills the AES key and IV from random bytes or JSON, and writes them out as base64.
 */
#include "Runtime/Encrypt/Config/AesConfig.h"

#include "Runtime/Encrypt/Config/KeyJson.h"
#include "Runtime/Encrypt/Shared/CryptoUtils.h"

namespace Kelvane::Core::Encrypt::Config {

void AesConfig::RegenerateKey() {
    key = Shared::CryptoUtils::GenerateRandomBytes(32);
    iv = Shared::CryptoUtils::GenerateRandomBytes(16);
}

void AesConfig::FromJson(const nlohmann::json& data, std::string_view source) {
    // The new key waits in a local: a malformed "iv" then throws before either member changes,
    // keeping the old pair intact.
    auto newKey = KeyJson::ReadBytes(data, "key", source);
    iv = KeyJson::ReadBytes(data, "iv", source);
    key = std::move(newKey);
}

nlohmann::json AesConfig::ToJson() const {
    return {{"key", KeyJson::ToBase64(key)}, {"iv", KeyJson::ToBase64(iv)}};
}

}  // namespace Kelvane::Core::Encrypt::Config
