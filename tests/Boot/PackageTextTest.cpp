// The built-in package text load: through the package's text-asset handle, released after the read.

#include <gtest/gtest.h>

#include "Platform/Async/Yield.h"
#include "Platform/Zeltra/TestDriver.h"
#include "Platform/Zeltra/TextAsset.h"
#include "tests/Boot/FakeBootStages.h"

namespace BootTest {
namespace {

// Completes one frame after the load starts, with the asset (or nothing) the test gave it.
class FakeAssetHandle final : public Packages::AssetHandle {
public:
    explicit FakeAssetHandle(std::shared_ptr<Zeltra::TextAsset> asset) : _asset(std::move(asset)) {}

    bool IsDone() const override { return _done; }
    Async::Task<> WaitForCompletion() override {
        co_await Async::Yield();
        _done = true;
    }
    std::shared_ptr<Zeltra::TextAsset> GetTextAsset() const override {
        if (_released) throw InvalidOperationException("the handle was released before its asset was read");
        return _asset;
    }
    void Release() override {
        ++releases;
        _released = true;
    }

    int releases = 0;

private:
    std::shared_ptr<Zeltra::TextAsset> _asset;
    bool _done = false;
    bool _released = false;
};

TEST(PackageText, IsReadThroughTheHandleWhichIsReleasedAfterwards) {
    struct Case {
        const char* name;
        std::shared_ptr<Zeltra::TextAsset> asset;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    const Case cases[] = {
        {"a text asset", std::make_shared<Zeltra::TextAsset>("key", std::string_view("\x01\x02key")),
         std::vector<std::uint8_t>{1, 2, 'k', 'e', 'y'}},
        {"no such text asset", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        Zeltra::TestDriver driver;
        const auto package = std::make_shared<FakePackage>("main");
        std::shared_ptr<FakeAssetHandle> handle;
        std::vector<std::string> locations;
        package->loadText = [&](const std::string& location) {
            locations.push_back(location);
            return handle = std::make_shared<FakeAssetHandle>(c.asset);
        };
        const auto stages = Core::MakeBuiltInBootStages();
        auto load = stages->LoadPackageText(package, "Assets/HotUpdate/Shadrel/Key.bytes");
        ASSERT_TRUE(driver.RunUntil([&] { return load.IsCompleted(); }, 5)) << c.name;
        EXPECT_EQ(load.Result(), c.bytes) << c.name;
        EXPECT_EQ(locations, std::vector<std::string>{"Assets/HotUpdate/Shadrel/Key.bytes"}) << c.name;
        EXPECT_EQ(handle->releases, 1) << c.name;
    }
}

}  // namespace
}  // namespace BootTest
