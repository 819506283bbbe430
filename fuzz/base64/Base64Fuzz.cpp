// Strict base64 both ways. Decoding accepts only padded standard-alphabet text, and what it accepts encodes back
// to text that decodes to the same bytes; any bytes encode to text that decodes back to them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Runtime/Encrypt/Config/KeyJson.h"

using Kelvane::Core::Encrypt::Config::KeyJson;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = KeyJson::FromBase64(text)) {
        if (text.size() % 4 != 0 || decoded->size() > text.size() / 4 * 3) __builtin_trap();
        const auto again = KeyJson::FromBase64(KeyJson::ToBase64(*decoded));
        if (!again || *again != *decoded) __builtin_trap();
    }
    const std::span<const std::uint8_t> bytes(data, size);
    const auto encoded = KeyJson::ToBase64(bytes);
    const auto back = KeyJson::FromBase64(encoded);
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) __builtin_trap();
    return 0;
}
