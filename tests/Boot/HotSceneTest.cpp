// Bootstrap::LoadHotUpdateScene over a held-back package scene load, frame by frame with the test frame driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Yield.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Support/TestDriver.h"
#include "Runtime/Bootstrap.h"
#include "tests/Boot/FakeBootStages.h"
#include "tests/Boot/FakeSceneHandle.h"

namespace BootTest {
namespace {

using Kelvane::Core::Bootstrap;
using Kelvane::Core::Update::SceneLoadCallbacks;
using Kelvane::Core::Update::SceneLoadStatus;
using testing::ElementsAreArray;
using Zeltra::LoadSceneMode;
using Zeltra::SceneManager;

// Runs one scripted scene load per table entry and compares the complete, ordered trace with what
// the entry lists. The fixture registers the scenes, starts the driver on "Previous" and lets the
// fake package hand out scene handles. The callbacks and the fake handle write into the same event
// list, so their order relative to each other is checked too. The test body starts the load,
// advances frames until the task ends, and then compares the trace, the package request, the
// returned handle and the scenes left open.
struct HotSceneCase {
    const char* name;
    std::string sceneName = "Game";
    LoadSceneMode mode = LoadSceneMode::Single;
    // Left at its default by the unknown-location case, where the package throws before a handle
    // could use it.
    SceneScript script;
    // False leaves OnError unset, which must change neither the Failed status nor the reload.
    bool withOnError = true;
    bool extraSceneOpen = false;  // an additive scene open before the call
    // "AllowActivation" is listed without its frame number, because the test can add that only
    // after the run.
    std::vector<std::string> events;
    // Decides two checks: whether the result holds a handle, and whether "Previous" is built once
    // or twice.
    bool loaded = true;
    std::vector<std::string> openScenes;
};

// Each case names only what differs from the defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::vector<HotSceneCase> Cases() {
    // The unknown location already shows "Loading" and "0.00", so both are reported before the
    // package is asked. Reaching 0.9 is reported as "Completed" and "1.00" and never as "0.90". A
    // failure on activation therefore comes after "Completed", while one below the threshold goes
    // from the last progress straight to "Failed". Failed loads end with "Previous" alone, even in
    // additive mode with another scene open, because the reload replaces what is there.
    return {
        {.name = "ReadyWithinTheFirstFrame",
         .script = {.initialProgress = 0.9F},
         .events = {"Loading", "0.00", "Completed", "1.00", "AllowActivation"},
         .openScenes = {"Game"}},
        {.name = "ProgressFrameByFrame",
         .script = {.progressPerFrame = {0.25F, 0.5F, 0.9F}},
         // The awaiting code resumes at the update stage before the manager advances, so each progress shows
         // one frame after it was reached.
         .events = {"Loading", "0.00", "0.00", "0.00", "0.25", "0.50", "Completed", "1.00", "AllowActivation"},
         .openScenes = {"Game"}},
        {.name = "FailsAfterActivationWasReleased",
         .script = {.initialProgress = 0.9F, .failOnActivation = "bundle 'scenes' is damaged"},
         .events = {"Loading", "0.00", "Completed", "1.00", "AllowActivation", "Failed",
                    "OnError: bundle 'scenes' is damaged"},
         .loaded = false,
         .openScenes = {"Previous"}},
        {.name = "FailsBelowTheThresholdEndsTheLoop",
         .script = {.progressPerFrame = {0.3F}, .failBeforeReady = "bundle 'scenes' is missing"},
         .events = {"Loading", "0.00", "0.00", "0.00", "0.30", "Failed", "OnError: bundle 'scenes' is missing"},
         .loaded = false,
         .openScenes = {"Previous"}},
        {.name = "NoOnErrorStillFailsAndReloads",
         .script = {.initialProgress = 0.9F, .failOnActivation = "damaged"},
         .withOnError = false,
         .events = {"Loading", "0.00", "Completed", "1.00", "AllowActivation", "Failed"},
         .loaded = false,
         .openScenes = {"Previous"}},
        {.name = "UnknownLocation",
         .sceneName = "Assets/Nowhere.zeltra",
         .events = {"Loading", "0.00", "Failed", "OnError: unknown location 'Assets/Nowhere.zeltra'"},
         .loaded = false,
         .openScenes = {"Previous"}},
        {.name = "AdditiveAddsTheScene",
         .mode = LoadSceneMode::Additive,
         .script = {.initialProgress = 0.9F},
         .events = {"Loading", "0.00", "Completed", "1.00", "AllowActivation"},
         .openScenes = {"Previous", "Game"}},
        {.name = "AdditiveFailureReloadsInSingleMode",
         .mode = LoadSceneMode::Additive,
         .script = {.initialProgress = 0.9F, .failOnActivation = "damaged"},
         .extraSceneOpen = true,
         .events = {"Loading", "0.00", "Completed", "1.00", "AllowActivation", "Failed", "OnError: damaged"},
         .loaded = false,
         .openScenes = {"Previous"}},
    };
}
#pragma GCC diagnostic pop

class HotSceneTest : public testing::TestWithParam<HotSceneCase> {
protected:
    HotSceneTest() {
        // Must be registered before the driver starts on it. The counter reaches 1 with that
        // start, so a higher count means the scene was loaded again.
        SceneManager::RegisterScene("Previous", [this](Zeltra::Scene&) { ++previousBuilds; });
        SceneManager::RegisterScene("Game", [](Zeltra::Scene&) {});
        SceneManager::RegisterScene("Extra", [](Zeltra::Scene&) {});
        driver.Start("Previous");
        package->loadScene = [this](const std::string& location, LoadSceneMode mode, bool held, unsigned priority) {
            // Recorded before the location is checked, so a refused location still leaves its
            // request line and the test can expect one in each case.
            requests.push_back(fmt::format("{} {} held={} priority={}", location,
                                           mode == LoadSceneMode::Single ? "single" : "additive", held, priority));
            // Thrown from the request itself, before any handle exists. It has to reach the
            // callbacks in the same way as a failure reported by a handle.
            if (location != "Game") throw Kelvane::ArgumentException("unknown location '" + location + "'", "location");
            return std::static_pointer_cast<Kelvane::Packages::SceneHandle>(
                FakeSceneHandle::Start(location, mode, GetParam().script, events));
        };
    }

    // Builds callbacks that write readable text into the shared event list. They capture the
    // fixture, so they may run only while it exists.
    SceneLoadCallbacks Callbacks(bool withOnError) {
        SceneLoadCallbacks callbacks;
        callbacks.OnStatusUpdate = [this](SceneLoadStatus status) {
            // Indexed by the numeric value of the status, so the order must match the enum:
            // Loading is 0, Completed 1, Failed 2.
            static const char* const names[] = {"Loading", "Completed", "Failed"};
            events.push_back(names[static_cast<int>(status)]);
            // The frame number differs between cases, so it is kept here for working out the
            // expected activation frame.
            if (status == SceneLoadStatus::Completed) completedFrame = Kelvane::Async::Scheduler::Main().FrameCount();
        };
        // Two decimals give stable text to compare: 0.25F becomes "0.25" and 0 becomes "0.00".
        callbacks.OnProgressUpdate = [this](float progress) { events.push_back(fmt::format("{:.2f}", progress)); };
        if (withOnError) {
            // The error is taken by value, so the coroutine keeps its own reference to the
            // exception across the yield.
            callbacks.OnError = [this](std::exception_ptr error) -> Kelvane::Async::Task<> {
                co_await Kelvane::Async::Yield();  // really awaited: the reload waits for it
                events.push_back("OnError: " + Kelvane::MessageOf(error));
            };
        }
        return callbacks;
    }

    // Keeps the manager's order, which the test compares as well: an additive load must list
    // "Previous" before "Game".
    std::vector<std::string> OpenSceneNames() const {
        std::vector<std::string> names;
        for (const auto& scene : SceneManager::GetOpenScenes()) names.push_back(scene.name());
        return names;
    }

    Zeltra::TestDriver driver;
    std::shared_ptr<FakePackage> package = std::make_shared<FakePackage>("main");
    std::vector<std::string> events;
    std::vector<std::string> requests;
    // Stays 0 when Completed is never reported. Those cases expect no "AllowActivation", so the 0
    // is not used.
    std::uint64_t completedFrame = 0;
    int previousBuilds = 0;
};

TEST_P(HotSceneTest, ReportsAndEndsAsScripted) {
    const HotSceneCase& c = GetParam();
    // Gives the failing additive load a second open scene, so that the check of open scenes can
    // show the reload closing it.
    if (c.extraSceneOpen) SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
    auto load = Bootstrap::LoadHotUpdateScene(package, c.sceneName, Callbacks(c.withOnError), c.mode);
    // The limit of 30 frames turns a hanging load into a failure. ASSERT leaves the test here, so
    // the result of an unfinished task is never read.
    ASSERT_TRUE(driver.RunUntil([&] { return load.IsCompleted(); }, 30)) << "the load never ended";

    std::vector<std::string> expected = c.events;
    // With Completed reported in frame 3, "AllowActivation" becomes "AllowActivation @4", which
    // pins the release to the very next frame.
    for (auto& event : expected) {
        if (event == "AllowActivation") event += " @" + std::to_string(completedFrame + 1);  // one frame later
    }
    EXPECT_THAT(events, ElementsAreArray(expected));
    // Exactly one request is allowed, for example "Game single held=true priority=0". A retry, or
    // a load that was not held back, would fail here.
    EXPECT_THAT(requests, ElementsAreArray({c.sceneName + (c.mode == LoadSceneMode::Single ? " single" : " additive") +
                                            " held=true priority=0"}));
    // A failed load ends normally with a null handle. If the task ended with an exception, reading
    // the result would throw and fail the test.
    const auto handle = load.Result();
    EXPECT_EQ(handle != nullptr, c.loaded);
    if (handle) {
        EXPECT_EQ(handle->SceneObject().name(), "Game");
    }
    // One build comes from the driver's start and the second from the reload after a failure.
    EXPECT_EQ(previousBuilds, c.loaded ? 1 : 2) << "the previous scene is loaded again exactly on failure";
    EXPECT_THAT(OpenSceneNames(), ElementsAreArray(c.openScenes));
}

// The case names become test name suffixes, so they must be unique and made of characters
// GoogleTest accepts, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, HotSceneTest, testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace BootTest
