#include "Pellix.Core/Utf.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pellix::Core::Utf {

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string units(Utf16Length(utf8), u'\0');
    char16_t* out = units.data();
    // The callback has no bound of its own; it stays inside units only because Utf16Length counted
    // the same code points.
    EncodeUtf16(utf8, [&out](char16_t unit) { *out++ = unit; });
    return units;
}

std::string ToUtf8(std::u16string_view utf16) {
    const auto unitAt = [utf16](std::size_t i) { return static_cast<char32_t>(utf16[i]); };
    std::string text(Utf8LengthOfUtf16(unitAt, utf16.size()), '\0');
    EncodeUtf8(unitAt, utf16.size(), reinterpret_cast<std::uint8_t*>(text.data()));
    return text;
}

// Requires position < text.size(). It moves position by at least one byte, so loops over it end.
// Malformed input moves it by exactly one, and the next byte is tried afresh: a text ending in E2
// 82 gives two Replacements.
char32_t DecodeUtf8(std::string_view text, std::size_t& position) noexcept {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byteAt(position);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    // The smallest code point that needs this length, used below to refuse overlong forms.
    char32_t minimum = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; leads above F4
    // would pass 10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07u, minimum = 0x10000;
    } else {
        ++position;
        return Replacement;
    }
    if (text.size() - position < length) {
        ++position;
        return Replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byteAt(position + i);
        if ((next & 0xC0u) != 0x80u) {
            ++position;
            return Replacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 82 to 20AC (hexadecimal).
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below its minimum of 800, ED
    // A0 80 gives the surrogate D800, and F4 90 80 80 gives 110000.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++position;
        return Replacement;
    }
    position += length;
    return codePoint;
}

std::size_t Utf16Length(std::string_view utf8) noexcept {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t ascii = AsciiPrefixLength(utf8.substr(i));  // one unit per byte
        units += ascii;
        i += ascii;
        if (i < utf8.size()) {
            // DecodeUtf8 advances i. Code points from 10000 (hexadecimal) up take a surrogate
            // pair; a malformed byte counts as one unit, that of Replacement.
            units += DecodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
        }
    }
    return units;
}

std::size_t AsciiPrefixLength(std::string_view utf8) noexcept {
    const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= utf8.size(); i += 16) {
        // Gathers the top bit of each byte, which is set just for non-ASCII ones. With the first
        // such byte at index 2, bit 2 is the lowest set bit and countr_zero gives 2.
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        if (high != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(high)));
        }
    }
#endif
    while (i < utf8.size() && in[i] < 0x80) {
        ++i;
    }
    return i;
}

namespace {

// WidenAscii over size bytes at in, inlined where it is called.
[[gnu::always_inline]] inline std::size_t WidenAsciiRun(const std::uint8_t* in, std::size_t size,
                                                        std::uint8_t* destination) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(bytes) != 0) {
            break;  // the scalar loop finds which byte
        }
        // Interleaving with zero bytes makes little-endian units: 41 42 becomes 41 00 42 00. The
        // low half yields the first eight units, the high half the last eight.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i + 16), _mm_unpackhi_epi8(bytes, zero));
    }
    // Also useful after the break above, as the first eight bytes of a mixed block may still be
    // ASCII.
    if (i + 8 <= size) {  // eight more at once: short texts are the common case
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(bytes) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_unpacklo_epi8(bytes, zero));
            i += 8;
        }
    }
#endif
    // Units are written byte by byte, so destination needs no alignment.
    for (; i < size && in[i] < 0x80; ++i) {
        destination[2 * i] = in[i];
        destination[2 * i + 1] = 0;
    }
    return i;
}

}  // namespace

// Stops at the first non-ASCII byte and returns how many bytes were widened; destination needs two
// bytes for each.
std::size_t WidenAscii(std::string_view utf8, std::uint8_t* destination) noexcept {
    return WidenAsciiRun(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), destination);
}

std::size_t NarrowAscii(const std::uint8_t* units, std::size_t count, char* destination) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    // A unit is ASCII exactly when none of these nine bits is set.
    const __m128i nonAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i + 16));
        // Joining both halves first lets one test cover all sixteen units.
        const __m128i flagged = _mm_and_si128(_mm_or_si128(low, high), nonAsciiBits);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(flagged, zero)) != 0xFFFF) {
            break;  // the scalar loop finds which unit
        }
        // Must come after the test: packing saturates, so 0141 would turn into FF, while values
        // below 80 pass unchanged (hexadecimal).
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(low, high));
    }
    if (i + 8 <= count) {  // eight more at once
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(low, nonAsciiBits), zero)) == 0xFFFF) {
            // Stores just eight bytes, since destination may have no room beyond count.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(low, zero));
            i += 8;
        }
    }
#endif
    // Both bytes matter: 0141 has the low byte 41 and would otherwise pass for the letter A.
    for (; i < count && units[2 * i] < 0x80 && units[2 * i + 1] == 0; ++i) {
        destination[i] = static_cast<char>(units[2 * i]);
    }
    return i;
}

// Returns the number of units written, not bytes. destination needs two bytes for each unit that
// Utf16Length counts.
std::size_t EncodeUtf16Le(std::string_view utf8, std::uint8_t* destination) noexcept {
    std::uint8_t* out = destination;
    std::size_t position = 0;
    while (true) {
        const std::size_t ascii =
            WidenAsciiRun(reinterpret_cast<const std::uint8_t*>(utf8.data()) + position, utf8.size() - position, out);
        position += ascii;
        out += 2 * ascii;
        if (position == utf8.size()) {
            return static_cast<std::size_t>(out - destination) / 2;
        }
        // The byte at position is known to be non-ASCII here, so the first decode needs no test.
        // Staying in this loop avoids restarting the block code after each code point.
        do {  // a run of non-ASCII code points, up to the next ASCII byte
            EncodeUtf16(DecodeUtf8(utf8, position), [&out](char16_t unit) {
                out[0] = static_cast<std::uint8_t>(unit & 0xFF);
                out[1] = static_cast<std::uint8_t>(unit >> 8);
                out += 2;
            });
        } while (position < utf8.size() && static_cast<std::uint8_t>(utf8[position]) >= 0x80);
    }
}

// Returns the bytes written, one to four. codePoint must not exceed 10FFFF (hexadecimal), as
// nothing here checks it, and a surrogate would be encoded as three bytes.
std::size_t EncodeUtf8(char32_t codePoint, std::uint8_t* destination) noexcept {
    if (codePoint < 0x80) {
        destination[0] = static_cast<std::uint8_t>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        destination[0] = static_cast<std::uint8_t>(0xC0 | (codePoint >> 6));
        destination[1] = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        // The lead carries the top four bits and each later byte six: 20AC becomes E2 82 AC.
        destination[0] = static_cast<std::uint8_t>(0xE0 | (codePoint >> 12));
        destination[1] = static_cast<std::uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        destination[2] = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    // Here the lead carries three bits: 1F600 becomes F0 9F 98 80.
    destination[0] = static_cast<std::uint8_t>(0xF0 | (codePoint >> 18));
    destination[1] = static_cast<std::uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
    destination[2] = static_cast<std::uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
    destination[3] = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
    return 4;
}

}  // namespace Pellix::Core::Utf
