#include "Runtime/Encrypt/Config/KeyJson.h"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Config {

namespace {
bool IsBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

std::vector<std::uint8_t> KeyJson::ReadBytes(const nlohmann::json& data, std::string_view field,
                                             std::string_view source) {
    if (!data.is_object()) throw InvalidOperationException(fmt::format("{}: the file must hold a JSON object", source));
    const auto found = data.find(field);
    if (found == data.end())
        throw InvalidOperationException(fmt::format("{}: the field \"{}\" is missing", source, field));
    if (!found->is_string())
        throw InvalidOperationException(fmt::format("{}: the field \"{}\" must be a base64 string", source, field));
    auto bytes = FromBase64(found->get_ref<const std::string&>());
    if (!bytes) throw InvalidOperationException(fmt::format("{}: the field \"{}\" is not valid base64", source, field));
    return std::move(*bytes);
}

std::string KeyJson::ToBase64(std::span<const std::uint8_t> bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return text;
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::vector<std::uint8_t>> KeyJson::FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Counts two '=' at most, so in "A===" the first one is left for the alphabet check to reject.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    // Needed before decoding because EVP_DecodeBlock itself tolerates surrounding whitespace.
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), IsBase64Letter))
        return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    if (text.empty()) return bytes;
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes: 44 characters ending in one '=' give
    // 33, cut here to 32.
    bytes.resize(static_cast<std::size_t>(decoded) - padding);
    return bytes;
}

}  // namespace Kelvane::Core::Encrypt::Config
