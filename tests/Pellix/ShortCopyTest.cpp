// The inline short copies and the one-pass string fill, in the forms the tests' C++20 build compiles.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "Pellix.Core/Internal/OverwriteString.h"
#include "Pellix.Core/Internal/ShortCopy.h"

namespace {

using namespace Pellix::Core::Internal;

// Every length through each size class and past the memcpy bound, at an odd offset: the bytes land, and none
// beside them changes.
TEST(ShortCopyTest, EveryLengthCopiesItsBytesAndNothingElse) {
    std::vector<std::uint8_t> source(300);
    std::iota(source.begin(), source.end(), std::uint8_t{1});
    for (std::size_t count = 0; count <= 290; ++count) {
        SCOPED_TRACE(count);
        std::vector<std::uint8_t> destination(count + 32, 0xEE);
        CopyShortBytes(destination.data() + 16, source.data() + 3, count);
        EXPECT_EQ(std::vector<std::uint8_t>(destination.begin() + 16, destination.begin() + 16 + count),
                  std::vector<std::uint8_t>(source.begin() + 3, source.begin() + 3 + count));
        EXPECT_EQ(std::vector<std::uint8_t>(destination.begin(), destination.begin() + 16),
                  std::vector<std::uint8_t>(16, 0xEE));
        EXPECT_EQ(std::vector<std::uint8_t>(destination.end() - 16, destination.end()),
                  std::vector<std::uint8_t>(16, 0xEE));
    }
}

TEST(ShortCopyTest, OverwriteStringSetsTheLengthAndTheWrittenUnits) {
    struct Case {
        const char* name;
        std::u16string before;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {"new, short", u"", 3},
        {"new, beyond the inline storage", u"", 40},
        {"shorter than before", std::u16string(50, u'x'), 5},
        {"longer than before", u"ab", 30},
        {"empty", u"abc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string text = c.before;
        OverwriteString(text, c.count, [&c](char16_t* units) {
            for (std::size_t i = 0; i < c.count; ++i) units[i] = static_cast<char16_t>(u'A' + i % 26);
        });
        std::u16string expected;
        for (std::size_t i = 0; i < c.count; ++i) expected += static_cast<char16_t>(u'A' + i % 26);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(text.c_str()[c.count], u'\0') << "terminated";
    }
}

}  // namespace
