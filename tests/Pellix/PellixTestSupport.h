#pragma once
// Byte helpers shared by the Pellix tests.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/Writer.h"

namespace PellixTest {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector Bytes(std::initializer_list<int> values) {
    ByteVector bytes;
    for (int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

inline ByteVector Concat(std::initializer_list<ByteVector> parts) {
    ByteVector bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// The bytes that write(writer) produces in a fresh buffer.
template <class Write>
ByteVector Written(Write&& write) {
    Pellix::Core::PellixArrayBufferWriter buffer(16);
    Pellix::Core::Writer writer(buffer);
    write(writer);
    const auto span = buffer.WrittenSpan();
    return {span.begin(), span.end()};
}

// ASCII runs ending at every position around the 16-character vector steps of the transcoders, each followed
// by one of the non-ASCII cases (or nothing) and then by another ASCII run.
inline std::vector<std::string> AsciiRunTexts() {
    std::vector<std::string> texts = {""};
    for (std::size_t run = 0; run <= 49; ++run) {
        std::string ascii;
        for (std::size_t i = 0; i < run; ++i) {
            ascii += static_cast<char>(0x20 + (i * 7) % 0x60);  // '\x7F' included
        }
        for (const char* tail : {"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xED\xA0\x80"}) {
            texts.push_back(ascii + tail);
            texts.push_back(ascii + tail + "0123456789abcdefg");
        }
    }
    return texts;
}

// The UTF-16 counterpart: the non-ASCII cases are units past U+007F in either byte, surrogate pairs and
// unpaired surrogates.
inline std::vector<std::u16string> AsciiRunUnits() {
    std::vector<std::u16string> texts = {u""};
    for (std::size_t run = 0; run <= 49; ++run) {
        std::u16string ascii;
        for (std::size_t i = 0; i < run; ++i) {
            ascii += static_cast<char16_t>(0x20 + (i * 7) % 0x60);
        }
        for (const std::u16string& tail :
             {std::u16string(), std::u16string(1, char16_t{0x0080}), std::u16string(1, char16_t{0x00FF}),
              std::u16string(1, char16_t{0x0141}), std::u16string(1, char16_t{0x20AC}),
              std::u16string{char16_t{0xD83D}, char16_t{0xDE00}}, std::u16string(1, char16_t{0xD800}),
              std::u16string(1, char16_t{0xDC00})}) {
            texts.push_back(ascii + tail);
            texts.push_back(ascii + tail + u"0123456789abcdefg");
        }
    }
    return texts;
}

// Little-endian bytes of code units.
inline ByteVector UnitBytes(const std::u16string& units) {
    ByteVector bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

}  // namespace PellixTest
