#pragma once
// The JSON form of key configurations: an object whose byte fields are base64 strings (RFC 4648, padded).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Kelvane::Core::Encrypt::Config {

class KeyJson {
public:
    KeyJson() = delete;

    // The bytes of the base64 string `field` of `data`. Raises InvalidOperationException naming `source` and
    // the field when `data` is not an object, the field is absent or not a string, or the text is not base64.
    static std::vector<std::uint8_t> ReadBytes(const nlohmann::json& data, std::string_view field,
                                               std::string_view source);

    static std::string ToBase64(std::span<const std::uint8_t> bytes);
    // Strict: padded, no whitespace, only the standard alphabet; nullopt otherwise.
    static std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text);
};

}  // namespace Kelvane::Core::Encrypt::Config
