#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pellix.Core/Utf.h"
#include "PellixTestSupport.h"

namespace {

using Pellix::Core::Utf::AsciiPrefixLength;
using Pellix::Core::Utf::EncodeUtf16Le;
using Pellix::Core::Utf::IsAscii;
using Pellix::Core::Utf::NarrowAscii;
using Pellix::Core::Utf::ToUtf16;
using Pellix::Core::Utf::ToUtf8;
using Pellix::Core::Utf::Utf16Length;
using Pellix::Core::Utf::WidenAscii;
using PellixTest::ByteVector;
using PellixTest::UnitBytes;

// A text in both forms.
struct Case {
    // Printed when an expectation fails, to tell which row of a table it was.
    const char* name;
    // The two forms are equivalent only for valid text. For malformed input, one member is the
    // input and the other the result with U+FFFD in it, so such rows are tested in one direction.
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf, ValidTextRoundTrips) {
    // The row with the embedded zero passes its length of 3, because a string built from the bare
    // literal would end at the zero and hold just "a".
    for (const Case& c : {
             Case{"empty", "", u""},
             Case{"ASCII", "Assets/a.dll", u"Assets/a.dll"},
             Case{"two-byte", "Caf\u00e9", u"Caf\u00e9"},
             Case{"three-byte", "\u540d\u524d", u"\u540d\u524d"},
             Case{"four-byte as a surrogate pair", "a\U0001D49Cb", u"a\U0001D49Cb"},
             Case{"last code point", "\U0010FFFF", u"\U0010FFFF"},
             Case{"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
         }) {
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.name;
    }
}

TEST(Utf, InvalidUtf8BecomesReplacementCharacters) {
    // Each byte that cannot be decoded gives its own U+FFFD, not one for the whole sequence: the
    // cut-off E4 B8 gives two and F4 90 80 80 gives four.
    for (const Case& c : {
             Case{"stray continuation byte", "a\x80z", u"a\uFFFDz"},
             Case{"lead byte cut off at the end", "a\xE4\xB8", u"a\uFFFD\uFFFD"},
             Case{"overlong encoding", "\xC0\xAF", u"\uFFFD\uFFFD"},
             Case{"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
             Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
             Case{"invalid lead byte", "\xFF", u"\uFFFD"},
         }) {
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.name;
    }
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
    for (const Case& c : {
             Case{"lone high surrogate at the end", "a\xEF\xBF\xBD", std::u16string{u'a', char16_t{0xD800}}},
             Case{"lone low surrogate",
                  "\xEF\xBF\xBD"
                  "b",
                  std::u16string{char16_t{0xDC00}, u'b'}},
             Case{"high surrogate before a non-surrogate",
                  "\xEF\xBF\xBD"
                  "c",
                  std::u16string{char16_t{0xDBFF}, u'c'}},
             Case{"two high surrogates", "\xEF\xBF\xBD\xEF\xBF\xBD",
                  std::u16string{char16_t{0xD800}, char16_t{0xD800}}},
         }) {
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.name;
    }
}

TEST(Utf, IsAsciiFindsABytePast0x7FAtAnyPosition) {
    for (std::size_t length = 0; length <= 20; ++length) {  // whole eight-byte words and tails
        // 0x7F and 0x80 are the two values on either side of the ASCII limit. Length 0 skips the
        // inner loop and shows that empty text counts as ASCII.
        const std::string ascii(length, '\x7F');
        EXPECT_TRUE(IsAscii(ascii)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = ascii;
            text[at] = '\x80';
            EXPECT_FALSE(IsAscii(text)) << length << " " << at;
        }
    }
}

TEST(Utf, AsciiRunsEndAtTheFirstByteAbove0x7F) {
    for (std::size_t length = 0; length <= 40; ++length) {  // vector steps, their ends and the scalar tail
        std::string ascii(length, ' ');
        for (std::size_t i = 0; i < length; ++i) {
            ascii[i] = static_cast<char>(0x7F - i);
        }
        for (std::size_t at = 0; at <= length; ++at) {
            std::string text = ascii;
            if (at < length) {
                text[at] = static_cast<char>(at % 2 == 0 ? 0x80 : 0xFF);
            }
            EXPECT_EQ(AsciiPrefixLength(text), at) << length << " " << at;
            EXPECT_EQ(Utf16Length(text), length) << "one U+FFFD for the stray byte";
            ByteVector out(2 * length + 2, 0xAA);
            ASSERT_EQ(WidenAscii(text, out.data()), at) << length << " " << at;
            const ByteVector expected =
                UnitBytes(std::u16string(ascii.begin(), ascii.begin() + static_cast<std::ptrdiff_t>(at)));
            EXPECT_EQ(ByteVector(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * at)), expected)
                << length << " " << at;
            EXPECT_EQ(out[2 * length], 0xAA) << "nothing written past the text";
        }
    }
}

TEST(Utf, NarrowAsciiStopsAtTheFirstUnitAboveU007F) {
    for (std::size_t length = 0; length <= 40; ++length) {
        std::u16string ascii(length, u' ');
        for (std::size_t i = 0; i < length; ++i) {
            ascii[i] = static_cast<char16_t>(0x7F - i);
        }
        for (const char16_t nonAscii :
             {char16_t{0x0080}, char16_t{0x0100}, char16_t{0x0141}, char16_t{0xD800}, char16_t{0xFFFF}}) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::u16string units = ascii;
                if (at < length) {
                    units[at] = nonAscii;
                }
                const ByteVector bytes = UnitBytes(units);
                std::string out(length + 1, '\xAA');
                ASSERT_EQ(NarrowAscii(bytes.data(), length, out.data()), at)
                    << length << " " << at << " " << int{nonAscii};
                EXPECT_EQ(out.substr(0, at),
                          std::string(ascii.begin(), ascii.begin() + static_cast<std::ptrdiff_t>(at)));
                EXPECT_EQ(out[length], '\xAA') << "nothing written past the units";
            }
        }
    }
}

TEST(Utf, EncodeUtf16LeGivesTheUnitsOfToUtf16) {
    for (const std::string& text : PellixTest::AsciiRunTexts()) {
        const std::u16string units = ToUtf16(text);
        ByteVector out(2 * text.size() + 2, 0xAA);
        ASSERT_EQ(EncodeUtf16Le(text, out.data()), units.size()) << ::testing::PrintToString(text);
        EXPECT_EQ(ByteVector(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * units.size())),
                  UnitBytes(units))
            << ::testing::PrintToString(text);
    }
}

}  // namespace
