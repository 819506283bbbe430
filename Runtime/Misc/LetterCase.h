#pragma once
// Whether a name is read in its exact letter case or in any ("Aes", "aes", "AES"); only ASCII letters have one.

#include <algorithm>
#include <string_view>

namespace Kelvane::Core::Misc {

enum class LetterCase { Exact, Ignored };

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool SameName(std::string_view a, std::string_view b, LetterCase letterCase) {
    if (letterCase == LetterCase::Exact) return a == b;
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace Kelvane::Core::Misc
