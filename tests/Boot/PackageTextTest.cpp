// The built-in package text load: through the package's text-asset handle, released after the read.

#include <gtest/gtest.h>

#include "Platform/Async/Yield.h"
#include "tests/Support/TestDriver.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "tests/Boot/FakeBootStages.h"

namespace BootTest {
namespace {

// Loads one location through the built-in boot stages and checks the bytes or error that come
// back, and that a handle is released once. A fake handle finishes after a yield and refuses to be
// read once released, so a wrong order surfaces as an exception. The test runs three cases: a text
// asset, an unknown location, and a location holding something else.
constexpr const char* Location = "Assets/HotUpdate/Shadrel/Key.bytes";

// Completes one frame after the load starts, with the asset (or nothing) the test gave it.
class FakeAssetHandle final : public Packages::AssetHandle {
public:
    FakeAssetHandle(std::shared_ptr<Zeltra::TextAsset> asset, std::string error)
        : _asset(std::move(asset)), _error(std::move(error)) {}

    bool IsDone() const override { return _done; }
    // Yields before it reports done, so a caller that reads without waiting would find the handle
    // unfinished.
    Async::Task<> WaitForCompletion() override {
        co_await Async::Yield();
        _done = true;
    }
    std::shared_ptr<Zeltra::TextAsset> GetTextAsset() const override {
        if (_released) throw InvalidOperationException("the handle was released before its asset was read");
        return _asset;
    }
    const std::string& Error() const override { return _error; }
    void Release() override {
        // Counts each call and does not ignore repeats, so a second release shows up as 2.
        ++releases;
        _released = true;
    }

    int releases = 0;

private:
    std::shared_ptr<Zeltra::TextAsset> _asset;
    std::string _error;
    bool _done = false;
    bool _released = false;
};

TEST(PackageText, IsReadThroughTheHandleWhichIsReleasedAfterwards) {
    struct Case {
        const char* name;
        // Whether the package lists the location. When it does not, no handle may be requested.
        bool known;
        std::shared_ptr<Zeltra::TextAsset> asset;
        std::optional<std::vector<std::uint8_t>> bytes;  // nothing: no such text asset
        std::string error;                               // the load's error, raised
    };
    // The first asset holds five bytes, 1 and 2 followed by "key", which shows that control bytes
    // pass through unchanged. A null asset without an error belongs to the unknown location, and
    // with an error it must raise.
    const Case cases[] = {
        {"a text asset", true, std::make_shared<Zeltra::TextAsset>("key", std::string_view("\x01\x02key")),
         std::vector<std::uint8_t>{1, 2, 'k', 'e', 'y'}, ""},
        {"an unknown location", false, nullptr, std::nullopt, ""},
        {"a location that is not a text asset", true, nullptr, std::nullopt,
         "package 'main': 'Assets/HotUpdate/Shadrel/Key.bytes' is a scene, not a text asset"},
    };
    for (const Case& c : cases) {
        // A new driver for each case keeps frames and pending work from carrying over.
        Zeltra::TestDriver driver;
        const auto package = std::make_shared<FakePackage>("main");
        if (c.known) package->knownLocations.insert(Location);
        std::shared_ptr<FakeAssetHandle> handle;
        package->loadText = [&](const std::string& location) {
            EXPECT_EQ(location, Location) << c.name;
            // Also keeps the handle in the outer variable, so that its releases can be counted
            // after the load has let go of it.
            return handle = std::make_shared<FakeAssetHandle>(c.asset, c.error);
        };
        const auto stages = Core::MakeBuiltInBootStages();
        auto load = stages->LoadPackageText(package, Location);
        ASSERT_TRUE(driver.RunUntil([&] { return load.IsCompleted(); }, 5)) << c.name;
        if (c.error.empty()) {
            // Compares optionals: an unknown location must give no value, which differs from an
            // empty list of bytes.
            EXPECT_EQ(load.Result(), c.bytes) << c.name;
        } else {
            // Reading the result rethrows the load's error. Catching it by hand lets the test
            // compare the message as well as the type.
            try {
                (void)load.Result();
                ADD_FAILURE() << c.name << ": no error";
            } catch (const IOException& error) {
                EXPECT_EQ(error.Message(), c.error);
            }
        }
        // A null handle counts as zero releases, so this also proves that the unknown location
        // never asked for one.
        EXPECT_EQ(handle ? handle->releases : 0, c.known ? 1 : 0) << c.name << ": every handle taken is released";
    }
}

}  // namespace
}  // namespace BootTest
