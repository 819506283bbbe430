#include "Runtime/Encrypt/EncryptionOption.h"

#include "Runtime/Misc/NamedValues.h"

namespace Kelvane::Core::Encrypt {

namespace {
// Scheme names are read in any letter case, everywhere.
constexpr Misc::NamedValues<EncryptionOption, 3> Values{1, {"Xor", "Aes", "ChaCha20"}, Misc::LetterCase::Ignored};
}  // namespace

std::string ToString(EncryptionOption option) { return Values.Name(option); }

std::optional<EncryptionOption> ParseEncryptionOption(std::string_view text) { return Values.Parse(text); }

std::optional<EncryptionOption> EncryptionOptionFromNumber(std::int64_t number) { return Values.FromNumber(number); }

std::string EncryptionOptionValues() { return Values.Allowed(); }

}  // namespace Kelvane::Core::Encrypt
