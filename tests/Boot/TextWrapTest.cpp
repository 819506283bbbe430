// Line breaking shared by the terminal and the window: Latin by word, CJK by character, punctuation kept on the
// side it belongs to.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/TextWrap.h"

namespace {

namespace TextWrap = Kelvane::App::TextWrap;
using ::testing::ElementsAreArray;

// Terminal columns: CJK characters take two.
int Columns(std::u32string_view text) {
    int width = 0;
    for (const char32_t c : text) width += TextWrap::IsCjk(c) ? 2 : 1;
    return width;
}

std::vector<std::string> Utf8Lines(const std::vector<std::u32string>& lines) {
    std::vector<std::string> utf8;
    for (const auto& line : lines) utf8.push_back(TextWrap::ToUtf8(line));
    return utf8;
}

std::vector<std::string> WrapUtf8(const std::string& text, int width) {
    return Utf8Lines(TextWrap::Wrap(TextWrap::FromUtf8(text), width, Columns));
}

TEST(TextWrapTest, BreaksLatinByWordAndCjkByCharacter) {
    struct Case {
        const char* why;
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"English between words",
         "The asset package manager is not available",
         12,
         {"The asset", "package", "manager is", "not", "available"}},
        {"a word wider than the line, between characters", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a cut word does not start a line with its comma", "abcdefg,", 7, {"abcdef", "g,"}},
        {"parentheses stay with their word", "Retry (later).", 8, {"Retry", "(later)."}},
        {"spaces at a break are dropped", "ab   cd", 3, {"ab", "cd"}},
        {"CJK per character", "初始化过程中发生异常", 6, {"初始化", "过程中", "发生异", "常"}},
        {"。 never starts a line: the character before it comes along",
         "初始化过程中。",
         6,
         {"初始化", "过程", "中。"}},
        {"！ and ？ likewise", "开始下载吗？！", 10, {"开始下载", "吗？！"}},
        {"「 never ends a line, 」 never starts one", "下载「资源包」完成", 6, {"下载", "「资源", "包」完", "成"}},
        {"Latin and CJK mixed",
         "需要下载 3 个文件，总大小 0.01MB。开始下载？",
         16,
         {"需要下载 3 个文", "件，总大小", "0.01MB。开始下", "载？"}},
        {"CJK beside Latin breaks between them", "ab错误c", 3, {"ab", "错", "误c"}},
        {"newlines break, an empty line stays", "一\n\n二", 10, {"一", "", "二"}},
        {"an empty text is one empty line", "", 10, {""}},
        {"a character wider than the line still shows", "错", 1, {"错"}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(WrapUtf8(c.text, c.width), ElementsAreArray(c.lines)) << c.why;
    }
}

// Whatever the width (from the narrowest a dialog gets), no line is wider than it (unless one character is), starts with closing punctuation or
// ends with opening punctuation, and no character is lost.
TEST(TextWrapTest, EveryWidthKeepsTheRules) {
    const auto text = TextWrap::FromUtf8(
        "初始化过程中发生异常：「网络不可用」。请检查网络后重试（错误码 7）。Download failed: the server at "
        "127.0.0.1 did not answer, (retrying).");
    for (int width = 6; width <= 48; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::u32string joined;
        for (const auto& line : TextWrap::Wrap(text, width, Columns)) {
            ASSERT_FALSE(line.empty());
            EXPECT_TRUE(Columns(line) <= width || line.size() == 1) << TextWrap::ToUtf8(line);
            EXPECT_FALSE(TextWrap::IsClosingPunctuation(line.front())) << TextWrap::ToUtf8(line);
            EXPECT_FALSE(TextWrap::IsOpeningPunctuation(line.back())) << TextWrap::ToUtf8(line);
            joined += line;
        }
        std::u32string expected;
        for (const char32_t c : text) {
            if (c != U' ') expected.push_back(c);
        }
        std::erase(joined, U' ');
        EXPECT_EQ(TextWrap::ToUtf8(joined), TextWrap::ToUtf8(expected));
    }
}

TEST(TextWrapTest, ClassifiesCharacters) {
    struct Case {
        char32_t before;
        char32_t after;
        bool mayBreak;
    };
    const std::vector<Case> cases{
        {U'a', U'b', false},   {U'错', U'误', true},  {U'a', U'错', true},   {U'错', U'a', true},
        {U'件', U'，', false}, {U'中', U'。', false}, {U'「', U'资', false}, {U'包', U'」', false},
        {U'の', U'日', true},  {U'한', U'국', true},  {U'x', U')', false},   {U'(', U'x', false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextWrap::MayBreakBetween(c.before, c.after), c.mayBreak)
            << TextWrap::ToUtf8(std::u32string{c.before, c.after});
    }
}

TEST(TextWrapTest, Utf8RoundTripsAndMalformedBytesBecomeReplacements) {
    const std::string text = "Kelvane 开始游戏 😀 é";
    EXPECT_EQ(TextWrap::ToUtf8(TextWrap::FromUtf8(text)), text);
    EXPECT_EQ(TextWrap::FromUtf8("a\xff"
                                 "b"),
              U"a\uFFFDb");
    EXPECT_EQ(TextWrap::FromUtf8("\xe9\x94"), U"\uFFFD\uFFFD") << "a cut-off character";
    EXPECT_EQ(TextWrap::FromUtf8("\xc0\xaf"), U"\uFFFD\uFFFD") << "an overlong form";
}

}  // namespace
