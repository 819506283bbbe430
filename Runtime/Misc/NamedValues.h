#pragma once
// An enumeration's values by name, numbered from `first` up in the order of the names: parses a name (in its
// exact letter case, or in any) or a decimal number, range-checked, and lists what it accepts for error messages.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Runtime/Misc/LetterCase.h"

namespace Kelvane::Core::Misc {

template <typename Enum, std::size_t Count>
class NamedValues {
public:
    constexpr NamedValues(std::int32_t first, std::array<std::string_view, Count> names,
                          LetterCase letterCase = LetterCase::Exact)
        : _first(first), _names(names), _letterCase(letterCase) {}

    // The value of that number; nullopt outside the range.
    std::optional<Enum> FromNumber(std::int64_t number) const {
        if (number < _first || number >= _first + static_cast<std::int64_t>(Count)) return std::nullopt;
        return static_cast<Enum>(number);
    }

    // A name or a decimal number in range; nullopt for anything else.
    std::optional<Enum> Parse(std::string_view text) const {
        for (std::size_t i = 0; i < Count; ++i) {
            if (SameName(text, _names[i], _letterCase)) return static_cast<Enum>(_first + static_cast<std::int32_t>(i));
        }
        std::int64_t number = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, number);
        if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
        return FromNumber(number);
    }

    // The value's name, or its number when it has none.
    std::string Name(Enum value) const {
        const auto number = static_cast<std::int64_t>(value);
        if (FromNumber(number)) return std::string(_names[static_cast<std::size_t>(number - _first)]);
        return std::to_string(number);
    }

    // "Xor, Aes, ChaCha20 or 1-3".
    std::string Allowed() const {
        std::string text;
        for (const auto name : _names) {
            if (!text.empty()) text += ", ";
            text += name;
        }
        return text + " or " + std::to_string(_first) + "-" +
               std::to_string(_first + static_cast<std::int32_t>(Count) - 1);
    }

private:
    std::int32_t _first;
    std::array<std::string_view, Count> _names;
    LetterCase _letterCase;
};

}  // namespace Kelvane::Core::Misc
