#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "App/TerminalText.h"

namespace {

using namespace Kelvane::App::TerminalText;
using ::testing::ElementsAre;

class TerminalTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(TerminalTextTest, ChineseCharactersTakeTwoColumns) {
    EXPECT_EQ(Width(Widen("错误")), 4);
    EXPECT_EQ(Width(Widen("[ 下载 ] [ Cancel ]")), 19);
    EXPECT_EQ(Width(Widen("正在下载文件 3/10 (1.00MB/5.00MB)")), 12 + 21);
}

TEST_F(TerminalTextTest, WrapsByDisplayWidthAndAtNewlines) {
    EXPECT_THAT(Wrap(Widen("初始化过程中发生异常"), 6),
                ElementsAre(Widen("初始化"), Widen("过程中"), Widen("发生异"), Widen("常")));
    // With 3 columns, "ab" leaves one, too few for 错; 误 and c then fill the last line exactly.
    EXPECT_THAT(Wrap(Widen("ab错误c"), 3), ElementsAre(Widen("ab"), Widen("错"), Widen("误c")));
    EXPECT_THAT(Wrap(Widen("一\n二"), 10), ElementsAre(Widen("一"), Widen("二")));
}

TEST_F(TerminalTextTest, BytesThatAreNotUtf8ShowAsPlaceholders) {
    EXPECT_EQ(Widen("a\xff"
                    "b"),
              L"a?b");
    EXPECT_EQ(Widen("\xe9\x94"), L"??") << "a cut-off character";
}

}  // namespace
