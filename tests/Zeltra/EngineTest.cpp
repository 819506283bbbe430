// The frame loop: start-up hooks, time with a time scale, updaters, task continuations, quitting, unhandled errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/Delay.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/FireAndForget.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/Yield.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Engine/Engine.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Support/TestDriver.h"
#include "Platform/Zeltra/Engine/Time.h"

namespace Zeltra {
namespace {

// The hooks are process-wide: every Engine::Start of this executable runs them; only the hook test records.
std::vector<std::string> started;
// FailingHook throws while this is set, so the other tests can start the engine without a failed
// hook.
bool hookTestRunning = false;

// Records the active scene's name as well; the expected entry ends at the colon, which shows that
// no named scene is active yet at this stage.
void LateHook() { started.push_back("BeforeSceneLoad:" + SceneManager::GetActiveScene().name()); }
void EarlyHook() { started.push_back("AfterAssembliesLoaded"); }
void FailingHook() {
    if (hookTestRunning) throw Kelvane::InvalidOperationException("hook failed");
}
// Registered behind FailingHook in the same stage, so its entry proves that a throwing hook does
// not stop the ones after it.
void LastHook() { started.push_back("AfterAssembliesLoaded:last"); }

// Registered in an order different from the stage order.
ZELTRA_RUNTIME_INITIALIZE(BeforeSceneLoad, LateHook);
// Hooks of one stage run in the order they are registered, so these three lines must keep their
// order for the expected list to hold.
ZELTRA_RUNTIME_INITIALIZE(AfterAssembliesLoaded, EarlyHook);
ZELTRA_RUNTIME_INITIALIZE(AfterAssembliesLoaded, FailingHook);
ZELTRA_RUNTIME_INITIALIZE(AfterAssembliesLoaded, LastHook);

TEST(RuntimeInitializeTest, HooksRunByStageThenTheFirstSceneLoads) {
    TestDriver driver;
    // Tests that ran earlier in this process may have left entries from their own starts.
    started.clear();
    SceneManager::RegisterScene("Boot", [](Scene&) { started.push_back("scene:Boot"); });
    // Captured before the start, because the failing hook logs its error during it.
    LogCapture log;
    hookTestRunning = true;
    driver.Start("Boot");
    hookTestRunning = false;
    EXPECT_EQ(started, (std::vector<std::string>{"AfterAssembliesLoaded", "AfterAssembliesLoaded:last",
                                                 "BeforeSceneLoad:", "scene:Boot"}));
    // An assertion, not an expectation: the next line indexes the first entry.
    ASSERT_EQ(log.Texts(LogLevel::Error).size(), 1U);
    EXPECT_NE(log.Texts(LogLevel::Error)[0].find("hook failed"), std::string::npos);
    EXPECT_EQ(RuntimeInitialize::Names(RuntimeInitializeStage::BeforeSceneLoad), std::vector<std::string>{"LateHook"});
    // The engine is still running, and a second start without a reset is refused.
    EXPECT_THROW(Engine::Start("Boot"), Kelvane::InvalidOperationException);
}

// The frame length is 0.25 s. Two frames at full speed give 0.5 s of game time; two more at half
// speed add 0.125 s each and reach 0.75 s, while unscaled time reaches 1.0 s. These values are
// exact in binary, so the sums carry no rounding error.
TEST(TimeTest, GameTimeIsScaledAndFramesAreCounted) {
    TestDriver driver(0.25);
    driver.Start();
    driver.Step(2);
    EXPECT_EQ(Time::frameCount(), 2U);
    EXPECT_DOUBLE_EQ(Time::time(), 0.5);
    Time::SetTimeScale(0.5);
    driver.Step(2);
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.125);
    EXPECT_DOUBLE_EQ(Time::unscaledDeltaTime(), 0.25);
    EXPECT_DOUBLE_EQ(Time::time(), 0.75);
    EXPECT_DOUBLE_EQ(Time::unscaledTime(), 1.0);
    EXPECT_THROW(Time::SetTimeScale(-1), Kelvane::ArgumentOutOfRangeException);
    Engine::Frame(-3);  // a clock going backwards counts as no time
    EXPECT_DOUBLE_EQ(Time::unscaledTime(), 1.0);
}

// The coroutine keeps a reference to the caller's variable and writes through it after the delay,
// so that variable has to outlive the wait.
Kelvane::Async::Task<> WaitGameTime(double seconds, double& resumedAt) {
    co_await Kelvane::Async::Delay(seconds);
    resumedAt = Time::time();
}

TEST(TimeTest, DelaysFollowScaledGameTimeThroughTheFrameLoop) {
    TestDriver driver(0.125);
    driver.Start();
    Time::SetTimeScale(0.5);
    double resumedAt = -1;
    auto task = WaitGameTime(0.5, resumedAt);
    // The cap of 100 frames turns a delay that does not end into a failed test instead of an
    // endless loop.
    EXPECT_TRUE(driver.RunUntil([&] { return task.IsCompleted(); }, 100));
    EXPECT_EQ(driver.framesRun(), 8U) << "0.5 s of game time at half speed is 1 s of 0.125 s frames";
    EXPECT_NEAR(resumedAt, 0.5, 1e-9);
}

TEST(EngineTest, AFrameRunsInputUpdateStageAndRenderInOrder) {
    TestDriver driver;
    driver.Start();
    std::vector<std::string> order;
    Engine::SetInputCallback([&] { order.push_back("input"); });
    Engine::SetRenderCallback([&] { order.push_back("render"); });
    const auto updater = Engine::AddUpdater([&] { order.push_back("updater"); });
    // Throws in both frames, hence the two logged errors below. Rendering still follows in each,
    // so an updater's error is caught within the frame and does not end it.
    Engine::AddUpdater([] { throw Kelvane::IOException("updater failed"); });
    LogCapture log;
    driver.Step();
    // The handle from AddUpdater takes out that one updater: the second frame shows input and
    // render without it, while the failing one keeps running.
    Engine::RemoveUpdater(updater);
    driver.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"input", "updater", "render", "input", "render"}));
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 2U);
}

Kelvane::Async::Task<> YieldOnce(std::uint64_t& resumedFrame) {
    co_await Kelvane::Async::Yield();
    resumedFrame = Time::frameCount();
}

// The wait begins between frames, after frame 1, and the next step completes it. The recorded
// number 2 shows that the frame is counted before the continuations run.
TEST(EngineTest, TaskContinuationsResumeAtTheNextFramesUpdateStage) {
    TestDriver driver;
    driver.Start();
    driver.Step();
    std::uint64_t resumedFrame = 0;
    auto task = YieldOnce(resumedFrame);
    EXPECT_FALSE(task.IsCompleted());
    driver.Step();
    EXPECT_TRUE(task.IsCompleted());
    EXPECT_EQ(resumedFrame, 2U);
}

TEST(EngineTest, AOneFrameWaitBegunInTheInputStageSpansARenderedFrame) {
    TestDriver driver;
    driver.Start();
    std::vector<std::string> order;
    std::uint64_t resumedFrame = 0;
    // Empty until the input callback fills it, which lets the callback start the wait in the first
    // frame and not again in the second.
    std::optional<Kelvane::Async::Task<>> task;
    // A click handled in the input stage waits one frame: the frame it was clicked in is rendered first.
    Engine::SetInputCallback([&] {
        if (!task) task.emplace(YieldOnce(resumedFrame));
    });
    // Frames are counted from 1, so 0 can stand for a wait that has not resumed. Frame 1 must
    // render as waiting although its update stage came after the wait began; frame 2 resumes in
    // its update stage and renders as resumed.
    Engine::SetRenderCallback([&] { order.push_back(resumedFrame == 0 ? "render, waiting" : "render, resumed"); });
    driver.Step();
    EXPECT_FALSE(task->IsCompleted());
    driver.Step();
    EXPECT_TRUE(task->IsCompleted());
    EXPECT_EQ(resumedFrame, 2U);
    EXPECT_EQ(order, (std::vector<std::string>{"render, waiting", "render, resumed"}));
}

// Yields before throwing, so the error arises while the frame loop resumes the coroutine and not
// inside the call that started it. There is no task to await, which leaves the log as the place
// where it surfaces.
Kelvane::Async::FireAndForget FailLater() {
    co_await Kelvane::Async::Yield();
    throw Kelvane::InvalidOperationException("escaped the coroutine");
}

TEST(EngineTest, AnErrorEscapingAFireAndForgetCoroutineIsLogged) {
    TestDriver driver;
    driver.Start();
    LogCapture log;
    FailLater();
    driver.Step();
    const auto errors = log.Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_NE(errors[0].find("InvalidOperationException: escaped the coroutine"), std::string::npos) << errors[0];
}

// Asks to quit from the input stage of the third frame, in the middle of a frame, so the render
// count tells whether that frame was still finished.
class QuittingFrontEnd : public FrontEnd {
public:
    void ProcessInput() override {
        if (++inputs == 3) Application::Quit(7);
    }
    void Render() override { ++renders; }
    int inputs = 0;
    int renders = 0;
};

TEST(EngineTest, QuitEndsTheRunLoopAfterTheCurrentFrame) {
    TestDriver driver;
    driver.Start();
    QuittingFrontEnd frontEnd;
    Application::Quit(7);
    Application::Quit(9);  // the first exit code is kept
    EXPECT_EQ(Application::exitCode(), 7);
    // Clears the pending quit from the first half of the test; the engine can then be started
    // again and the loop begins without a quit request.
    TestDriver::ResetEngineState();
    EXPECT_FALSE(Application::isQuitting());
    Engine::Start("");
    EXPECT_EQ(Engine::Run(frontEnd, 10000.0), 7);
    EXPECT_EQ(frontEnd.inputs, 3);
    // Equal to the input count: the frame that asked to quit was rendered, and no fourth began.
    EXPECT_EQ(frontEnd.renders, 3);
    // Returning from Run also stops the engine, so neither flag needs a separate shutdown call.
    EXPECT_FALSE(Application::isPlaying());
    EXPECT_FALSE(Engine::IsStarted());
}

// The second of four frames holds its input stage for 30 ms: it is the longest.
class SlowFrameFrontEnd : public FrontEnd {
public:
    void ProcessInput() override {
        ++inputs;
        if (inputs == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (inputs == 4) Application::Quit(0);
    }
    void Render() override {}
    int inputs = 0;
};

TEST(EngineTest, RunCountsFramesAndFindsTheLongest) {
    TestDriver driver;
    TestDriver::ResetEngineState();
    Engine::Start("");
    SlowFrameFrontEnd frontEnd;
    EXPECT_EQ(Engine::Run(frontEnd, 100.0), 0);
    const auto times = Engine::RunFrameTimes();
    EXPECT_EQ(times.frames, 4U);
    EXPECT_EQ(times.longestFrame, 2U);
    EXPECT_GE(times.longestSeconds, 0.030);
}

// A front end of callbacks, for frame loops whose frames each do something different.
class ScriptedFrontEnd : public FrontEnd {
public:
    void ProcessInput() override {
        ++inputs;
        if (onInput) onInput(inputs);
    }
    void Render() override {
        ++renders;
        if (onRender) onRender(renders);
    }
    std::function<void(int)> onInput;
    std::function<void(int)> onRender;
    int inputs = 0;
    int renders = 0;
};

// Slow rates: frame 1's own work is far shorter than a period, so its posts are taken up while the loop waits.
constexpr double SlowFramesPerSecond = 4.0;

struct BetweenFramesRecord {
    std::string what;
    std::uint64_t frame;
    bool inFrame;
    bool operator==(const BetweenFramesRecord&) const = default;
};

Kelvane::Async::Task<> YieldAndRecord(std::vector<BetweenFramesRecord>& records) {
    co_await Kelvane::Async::Yield();
    records.push_back({"resumed", Time::frameCount(), Engine::IsInFrame()});
}

TEST(EngineTest, RunTakesUpAChainOfPostsBetweenFramesAndAYieldThereSpansTheNextFrame) {
    TestDriver driver;
    TestDriver::ResetEngineState();
    Engine::Start("");
    std::vector<BetweenFramesRecord> records;
    std::optional<Kelvane::Async::Task<>> yielding;
    Engine::AddUpdater([] {},
                       [&](Engine::Clock::time_point) {
                           records.push_back({"updater", Time::frameCount(), Engine::IsInFrame()});
                       });
    ScriptedFrontEnd frontEnd;
    // Frame 1's render posts the first step; each step posts the next from the main thread.
    frontEnd.onRender = [&](int frame) {
        if (frame == 2) records.push_back({"render", Time::frameCount(), Engine::IsInFrame()});
        if (frame != 1) return;
        Kelvane::Async::Scheduler::Main().Post([&] {
            records.push_back({"first", Time::frameCount(), Engine::IsInFrame()});
            Kelvane::Async::Scheduler::Main().Post([&] {
                records.push_back({"second", Time::frameCount(), Engine::IsInFrame()});
                yielding.emplace(YieldAndRecord(records));
            });
        });
    };
    frontEnd.onInput = [](int frame) {
        if (frame == 3) Application::Quit(0);
    };
    EXPECT_EQ(Engine::Run(frontEnd, SlowFramesPerSecond), 0);
    EXPECT_EQ(records, (std::vector<BetweenFramesRecord>{{"first", 1, false},
                                                         {"second", 1, false},
                                                         {"updater", 1, false},
                                                         {"render", 2, true},
                                                         {"resumed", 3, true}}));
    EXPECT_EQ(Engine::RunFrameTimes().frames, 3U);
}

TEST(EngineTest, WorkBetweenFramesStopsWithinTheBudget) {
    TestDriver driver;
    TestDriver::ResetEngineState();
    Engine::Start("");
    // Each step takes at least a millisecond and posts the next: between frames 1 and 2 the budget ends the chain.
    constexpr auto StepTime = std::chrono::milliseconds(1);
    std::vector<std::uint64_t> stepFrames;
    std::function<void()> step = [&] {
        stepFrames.push_back(Time::frameCount());
        const auto end = std::chrono::steady_clock::now() + StepTime;
        while (std::chrono::steady_clock::now() < end) std::this_thread::yield();
        if (Time::frameCount() < 2) Kelvane::Async::Scheduler::Main().Post(step);
    };
    ScriptedFrontEnd frontEnd;
    frontEnd.onRender = [&](int frame) {
        if (frame == 1) Kelvane::Async::Scheduler::Main().Post(step);
    };
    frontEnd.onInput = [](int frame) {
        if (frame == 3) Application::Quit(0);
    };
    EXPECT_EQ(Engine::Run(frontEnd, SlowFramesPerSecond), 0);
    const auto betweenFrames1And2 =
        static_cast<std::size_t>(std::count(stepFrames.begin(), stepFrames.end(), std::uint64_t{1}));
    EXPECT_GE(betweenFrames1And2, 1U);
    EXPECT_LE(betweenFrames1And2, static_cast<std::size_t>(Engine::BetweenFramesBudget / StepTime));
    ASSERT_FALSE(stepFrames.empty());
    EXPECT_EQ(stepFrames.back(), 2U) << "the rest of the chain waited for frame 2's update stage";
    EXPECT_EQ(Engine::RunFrameTimes().frames, 3U);
}

TEST(ApplicationTest, OverridesReplaceWhatTheHostReports) {
    TestDriver driver;
    EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_EQ(Application::version(), "0.1.0");
    Application::SetPlatformOverride(RuntimePlatform::Android);
    Application::SetReachabilityOverride(NetworkReachability::NotReachable);
    Application::SetVersion("2.3.4");
    EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::NotReachable);
    EXPECT_EQ(Application::version(), "2.3.4");
    // A later override replaces the earlier one without a reset in between.
    Application::SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
    // The reset drops the overrides and the set version, so the values reported at the start of
    // the test come back and do not leak into other tests.
    TestDriver::ResetEngineState();
    EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_EQ(Application::version(), "0.1.0");
}

TEST(ApplicationTest, PlatformNamesAreTheEnginesOwn) {
    // The expected names are written out as literals, so a changed spelling in PlatformName fails
    // here.
    const struct {
        RuntimePlatform platform;
        const char* name;
    } cases[] = {{RuntimePlatform::Android, "Android"},
                 {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},
                 {RuntimePlatform::OSXEditor, "OSXEditor"},
                 {RuntimePlatform::WSAPlayerARM, "WSAPlayerARM"},
                 {RuntimePlatform::GameCoreXboxSeries, "GameCoreXboxSeries"},
                 {RuntimePlatform::VisionOS, "VisionOS"},
                 {RuntimePlatform::LinuxEditor, "LinuxEditor"}};
    for (const auto& c : cases) EXPECT_EQ(PlatformName(c.platform), c.name);
}

}  // namespace
}  // namespace Zeltra
