#pragma once
// UTF-8 <-> UTF-16 transcoding. Invalid UTF-8 and unpaired surrogates become U+FFFD; everything valid
// round-trips. ToUtf16 and ToUtf8 make new strings; the Writer and Reader transcode straight into their bytes
// with the unit-by-unit and ASCII-run forms below them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pellix::Core::Utf {

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

inline constexpr char32_t Replacement = 0xFFFD;

// The code point starting at text[position]; advances position past it (one byte for an invalid sequence).
char32_t DecodeUtf8(std::string_view text, std::size_t& position) noexcept;

// Number of UTF-16 code units of the UTF-8 text.
std::size_t Utf16Length(std::string_view utf8) noexcept;

// Calls store(unit) for each UTF-16 code unit of the code point: one, or a surrogate pair.
template <class StoreUnit>
void EncodeUtf16(char32_t codePoint, StoreUnit&& store) {
    if (codePoint >= 0x10000) {
        store(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        store(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else {
        store(static_cast<char16_t>(codePoint));
    }
}

// Calls store(unit) for each UTF-16 code unit of the UTF-8 text, in order (Utf16Length(utf8) calls).
template <class StoreUnit>
void EncodeUtf16(std::string_view utf8, StoreUnit&& store) {
    for (std::size_t position = 0; position < utf8.size();) {
        EncodeUtf16(DecodeUtf8(utf8, position), store);
    }
}

// ---- ASCII runs, sixteen characters at a time where the CPU has 16-byte vectors ----

// Number of leading bytes of utf8 below 0x80.
std::size_t AsciiPrefixLength(std::string_view utf8) noexcept;

// Whether every byte of the UTF-8 text is below 0x80.
inline bool IsAscii(std::string_view utf8) noexcept { return AsciiPrefixLength(utf8) == utf8.size(); }

// Writes the leading bytes of utf8 below 0x80 as little-endian UTF-16 code units at destination (two bytes
// each) and returns how many: utf8.size() for ASCII text, otherwise the position of the first byte past 0x7F.
std::size_t WidenAscii(std::string_view utf8, std::uint8_t* destination) noexcept;

// Writes the leading code units below U+0080 of count little-endian UTF-16 code units at units as bytes at
// destination and returns how many: count for ASCII text, otherwise the index of the first unit past U+007F.
std::size_t NarrowAscii(const std::uint8_t* units, std::size_t count, char* destination) noexcept;

// Writes the UTF-16 code units of the UTF-8 text at destination as little-endian bytes (Utf16Length(utf8)
// units, at most utf8.size()) and returns how many units; ASCII runs go through WidenAscii.
std::size_t EncodeUtf16Le(std::string_view utf8, std::uint8_t* destination) noexcept;

// Number of UTF-8 bytes of a code point (1 to 4).
constexpr std::size_t Utf8Length(char32_t codePoint) noexcept {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 bytes of codePoint at destination and returns how many.
std::size_t EncodeUtf8(char32_t codePoint, std::uint8_t* destination) noexcept;

// The code point starting at code unit `index` of a UTF-16 sequence given by unitAt(i), count units long;
// advances index past it.
template <class UnitAt>
char32_t DecodeUtf16(UnitAt&& unitAt, std::size_t count, std::size_t& index) noexcept {
    const char32_t unit = unitAt(index++);
    if (unit < 0xD800 || unit > 0xDFFF) {
        return unit;
    }
    if (unit <= 0xDBFF && index < count) {
        const char32_t low = unitAt(index);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++index;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return Replacement;
}

// Number of UTF-8 bytes of a UTF-16 sequence.
template <class UnitAt>
std::size_t Utf8LengthOfUtf16(UnitAt&& unitAt, std::size_t count) noexcept {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count;) {
        bytes += Utf8Length(DecodeUtf16(unitAt, count, i));
    }
    return bytes;
}

// Writes the UTF-8 bytes of a UTF-16 sequence at destination (Utf8LengthOfUtf16 of them) and returns the end.
template <class UnitAt>
std::uint8_t* EncodeUtf8(UnitAt&& unitAt, std::size_t count, std::uint8_t* destination) noexcept {
    for (std::size_t i = 0; i < count;) {
        destination += EncodeUtf8(DecodeUtf16(unitAt, count, i), destination);
    }
    return destination;
}

}  // namespace Pellix::Core::Utf
