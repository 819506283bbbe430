/*
 * Fills the ChaCha20 key and nonce from random bytes or JSON, and writes them out as base64.
 */
#include "Runtime/Encrypt/Config/ChaCha20Config.h"

#include "Runtime/Encrypt/Config/KeyJson.h"
#include "Runtime/Encrypt/Shared/CryptoUtils.h"

namespace Kelvane::Core::Encrypt::Config {

void ChaCha20Config::RegenerateKey() {
    key = Shared::CryptoUtils::GenerateRandomBytes(32);
    nonce = Shared::CryptoUtils::GenerateRandomBytes(12);
}

void ChaCha20Config::FromJson(const nlohmann::json& data, std::string_view source) {
    auto newKey = KeyJson::ReadBytes(data, "key", source);
    // If this read throws, key and nonce both keep their old values, because the new key is
    // assigned only afterwards.
    nonce = KeyJson::ReadBytes(data, "nonce", source);
    key = std::move(newKey);
}

nlohmann::json ChaCha20Config::ToJson() const {
    return {{"key", KeyJson::ToBase64(key)}, {"nonce", KeyJson::ToBase64(nonce)}};
}

}  // namespace Kelvane::Core::Encrypt::Config
