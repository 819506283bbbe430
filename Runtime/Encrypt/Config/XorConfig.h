#pragma once
// Key configuration of the XOR scheme: a repeating key of at least one byte.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Runtime/Encrypt/Config/EncryptConfig.h"

namespace Kelvane::Core::Encrypt::Config {

class XorConfig : public EncryptConfig<XorConfig, std::vector<std::uint8_t>> {
public:
    static constexpr std::string_view ClassName = "XorConfig";
    static constexpr std::string_view SchemeName = "xor";

    // A key of 16 to 128 random bytes, the length drawn uniformly.
    void RegenerateKey() override;

    // {"key": base64}. Raises InvalidOperationException naming `source` when the data is malformed.
    void FromJson(const nlohmann::json& data, std::string_view source);
    nlohmann::json ToJson() const;
};

}  // namespace Kelvane::Core::Encrypt::Config
