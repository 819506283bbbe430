/*
 * Holds a XOR key of variable length, drawn at random or exchanged as one base64 JSON field.
 */
#include "Runtime/Encrypt/Config/XorConfig.h"

#include <random>

#include "Runtime/Encrypt/Config/KeyJson.h"
#include "Runtime/Encrypt/Shared/CryptoUtils.h"

namespace Kelvane::Core::Encrypt::Config {

void XorConfig::RegenerateKey() {
    // Seeded once per thread and used only to pick the length; the key bytes come from
    // CryptoUtils.
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> length(16, 128);
    key = Shared::CryptoUtils::GenerateRandomBytes(length(generator));
}

void XorConfig::FromJson(const nlohmann::json& data, std::string_view source) {
    key = KeyJson::ReadBytes(data, "key", source);
}

nlohmann::json XorConfig::ToJson() const {
    return {{"key", KeyJson::ToBase64(key)}};
}

}  // namespace Kelvane::Core::Encrypt::Config
