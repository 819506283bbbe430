// The manifest's location table: every location of a large manifest is found at its own position, near misses
// are not, and a location listed twice is found wherever the two are.

#include "Platform/Packages/Manifest/LocationTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages {
namespace {

std::vector<ManifestAsset> Assets(std::size_t count) {
    std::vector<ManifestAsset> assets;
    for (std::size_t i = 0; i < count; ++i)
        assets.push_back(
            {.location = "Assets/Scale/" + std::to_string(i / 100) + "/" + std::to_string(i % 100) + ".bytes",
             .bundle = static_cast<std::int32_t>(i / 100),
             .kind = AssetKind::TextAsset});
    return assets;
}

TEST(LocationTableTest, FindsEveryLocationAtItsPositionAndNothingElse) {
    const auto assets = Assets(20000);
    const LocationTable table(assets);
    for (std::size_t i = 0; i < assets.size(); ++i) ASSERT_EQ(table.Find(assets, assets[i].location), i) << i;
    for (const std::string absent :
         {"", "Assets/Scale/0/0.byte", "Assets/Scale/0/0.bytes ", "assets/scale/0/0.bytes", "Assets/Scale/200/0.bytes"})
        EXPECT_EQ(table.Find(assets, absent), std::nullopt) << absent;
    EXPECT_EQ(LocationTable().Find({}, "Assets/Scale/0/0.bytes"), std::nullopt);
    EXPECT_EQ(table.Duplicate(), std::nullopt);
}

TEST(LocationTableTest, ALocationListedTwiceIsFoundWhereverTheTwoAre) {
    // Of several, the first listed again is named, as a reader going through the list would find it.
    {
        auto assets = Assets(100);
        assets[90].location = assets[10].location;
        assets[50].location = assets[60].location;
        EXPECT_EQ(LocationTable(assets).Duplicate(), 60U);
    }
    const std::pair<std::size_t, std::size_t> places[] = {{0, 1}, {0, 19999}, {7777, 12345}, {19998, 19999}};
    for (const auto& [earlier, later] : places) {
        SCOPED_TRACE(std::to_string(earlier) + " and " + std::to_string(later));
        auto assets = Assets(20000);
        assets[later].location = assets[earlier].location;
        const auto twice = LocationTable(assets).Duplicate();
        ASSERT_TRUE(twice.has_value());
        EXPECT_EQ(*twice, later);
        EXPECT_EQ(LocationTable(assets).Find(assets, assets[later].location), earlier) << "the first is found";
    }
}

}  // namespace
}  // namespace Kelvane::Packages
