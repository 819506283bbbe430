#pragma once
// The cipher scheme a package is encrypted under.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Kelvane::Core::Encrypt {

enum class EncryptionOption : std::int32_t {
    Xor = 1,
    Aes = 2,
    ChaCha20 = 3,
};

// The value's name ("Aes"), or its number when it has none ("7").
std::string ToString(EncryptionOption option);

// A name in any letter case ("ChaCha20", "chacha20") or a number in range ("3"); nullopt for anything else.
std::optional<EncryptionOption> ParseEncryptionOption(std::string_view text);
std::optional<EncryptionOption> EncryptionOptionFromNumber(std::int64_t number);
// What the parse accepts, for error messages: "Xor, Aes, ChaCha20 or 1-3".
std::string EncryptionOptionValues();

}  // namespace Kelvane::Core::Encrypt
