// Bootstrap::LoadHotUpdateScene over the real package manager and a package built by the package builder.

#include <gmock/gmock.h>

#include <fmt/format.h>

#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Runtime/Bootstrap.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using Core::Bootstrap;
using Core::Update::SceneLoadCallbacks;
using Core::Update::SceneLoadStatus;
using ::testing::HasSubstr;

// The scene's content is valid JSON but names a component type that does not exist. The package
// can thus be built and opened, and the failure appears when the scene is loaded.
constexpr const char* BrokenScene = "Assets/HotUpdate/Main/Scene/Broken.zeltra";

class HotSceneLoadTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        auto files = GameFiles();
        files[BrokenScene] = R"({"objects": [{"name": "A", "components": [{"type": "NoSuchKind"}]}]})";
        WriteSource(temp / "source", files);
        BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
        package = OpenOffline(scheme);
        // Without an active manifest the package could not resolve the scene locations the tests
        // ask for.
        Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
        // The build callback counts how often this scene is built, which is how the tests notice
        // that it was loaded again. The load on the next line brings the count to 1.
        Zeltra::SceneManager::RegisterScene("Previous", [this](Zeltra::Scene&) { ++previousBuilds; });
        Zeltra::SceneManager::LoadScene("Previous");
    }

    // Runs frames (bundle reads run on workers) until the load has ended.
    std::shared_ptr<SceneHandle> Load(const std::string& location) {
        SceneLoadCallbacks callbacks;
        callbacks.OnStatusUpdate = [this](SceneLoadStatus status) {
            statuses.push_back(status);
            // Takes a copy of the progress at the moment Completed is reported. Values that arrive
            // later, such as the final 1.0, stay out of it and can be checked on their own.
            if (status == SceneLoadStatus::Completed) progressBeforeCompletion = progress;
        };
        callbacks.OnProgressUpdate = [this](float value) { progress.push_back(value); };
        // The error callback has to return a task; co_return makes this lambda a coroutine that
        // finishes as soon as the message is recorded.
        callbacks.OnError = [this](std::exception_ptr error) -> Async::Task<> {
            errors.push_back(MessageOf(error));
            co_return;
        };
        auto load = Bootstrap::LoadHotUpdateScene(package, location, std::move(callbacks));
        // A load that never ends fails the expectation below after 20 seconds instead of blocking
        // the run.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!load.IsCompleted() && std::chrono::steady_clock::now() < limit) {
            driver.Step();
            if (!load.IsCompleted()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(load.IsCompleted()) << "the scene load did not end";
        // Result is read from a finished load alone.
        return load.IsCompleted() ? load.Result() : nullptr;
    }

    const Scheme scheme = MakeScheme("chacha20");
    std::shared_ptr<Package> package;
    std::vector<SceneLoadStatus> statuses;
    std::vector<float> progress;
    std::vector<float> progressBeforeCompletion;
    std::vector<std::string> errors;
    int previousBuilds = 0;
};

TEST_F(HotSceneLoadTest, ThePackageSceneReplacesTheActiveScene) {
    const auto handle = Load(SceneLocation);
    ASSERT_NE(handle, nullptr);
    EXPECT_THAT(statuses, ::testing::ElementsAre(SceneLoadStatus::Loading, SceneLoadStatus::Completed));
    // Asserted first, because front() on an empty vector is undefined.
    ASSERT_GE(progressBeforeCompletion.size(), 1U);
    EXPECT_EQ(progressBeforeCompletion.front(), 0.0F);
    // Until completion the reported progress stays below 0.9; the step to 1.0 comes with or after
    // the Completed status.
    for (const float value : progressBeforeCompletion) EXPECT_LT(value, 0.9F);
    EXPECT_EQ(progress.back(), 1.0F);
    EXPECT_EQ(Zeltra::SceneManager::GetActiveScene().name(), "Game");
    EXPECT_EQ(handle->SceneObject(), Zeltra::SceneManager::GetActiveScene());
    EXPECT_TRUE(errors.empty());
    // This one build is the load made in SetUp. A successful load must not bring the previous
    // scene back.
    EXPECT_EQ(previousBuilds, 1);
}

TEST_F(HotSceneLoadTest, FailuresAreReportedAndThePreviousSceneIsLoadedAgain) {
    struct Case {
        const char* name;
        std::string location;
        bool removeBundles;  // from the device, after the package was opened
        const char* error;
    };
    // The rows share one fixture and one opened package, so their order counts. The last one
    // deletes the bundle files, and a row placed after it would find them gone.
    const Case cases[] = {
        {"a scene that fails to build", BrokenScene, false, "NoSuchKind"},
        {"a location the package does not know", "Assets/HotUpdate/Main/Scene/Nowhere.zeltra", false,
         "has no asset at 'Assets/HotUpdate/Main/Scene/Nowhere.zeltra'"},
        // The load fails at once, its progress never reaching 0.9: the loop ends instead of waiting for ever.
        {"a bundle no longer on the device", SceneLocation, true, "is not on the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        errors.clear();
        // Sets aside the build from SetUp and those of earlier rows, so that the expected 1 below
        // is the reload caused by this failure.
        previousBuilds = 0;
        if (c.removeBundles) {
            for (const auto& entry : std::filesystem::directory_iterator(BuiltinDirectory())) {
                // The manifest file is left in place and the package already knows its contents.
                // The location still resolves, and the load fails on the missing bundle instead.
                if (entry.path().extension() == ".bundle") std::filesystem::remove(entry.path());
            }
        }
        EXPECT_EQ(Load(c.location), nullptr);
        ASSERT_FALSE(statuses.empty());
        // First and last status are fixed; what is reported between them is left open.
        EXPECT_EQ(statuses.front(), SceneLoadStatus::Loading);
        EXPECT_EQ(statuses.back(), SceneLoadStatus::Failed);
        // One failure gives one error report. The assertion also guards the access to errors[0].
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_THAT(errors[0], HasSubstr(c.error));
        EXPECT_EQ(previousBuilds, 1) << "the previous scene is loaded again";
        EXPECT_EQ(Zeltra::SceneManager::GetActiveScene().name(), "Previous");
    }
}

}  // namespace
}  // namespace PackagesTest
