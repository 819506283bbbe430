// The order of package versions the update warns by when the server goes back to an older one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Update/VersionOrder.h"

namespace BootTest {
namespace {

using Kelvane::Core::Update::IsOlderVersion;

TEST(VersionOrderTest, NumbersByValueTextAsTextAndAShorterVersionFirst) {
    struct Case {
        std::string older;
        std::string newer;
    };
    const std::vector<Case> cases{
        {"1.0", "2.0"},         {"1.9", "1.10"},  {"1.0", "1.0.1"}, {"01.2", "1.3"},
        {"1.0-beta", "1.0-rc"}, {"0.9_x", "1.0"}, {"a", "b"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(IsOlderVersion(c.older, c.newer)) << c.older << " < " << c.newer;
        EXPECT_FALSE(IsOlderVersion(c.newer, c.older)) << c.newer << " !< " << c.older;
    }
    for (const std::string same : {"1.0", "", "01.0"}) EXPECT_FALSE(IsOlderVersion(same, same)) << same;
    EXPECT_FALSE(IsOlderVersion("1.0", "01.0"));
    EXPECT_FALSE(IsOlderVersion("01.0", "1.0"));
}

}  // namespace
}  // namespace BootTest
