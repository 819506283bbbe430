#include "Platform/Zeltra/Engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/UnhandledExceptions.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Async/Executor.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Internal/DestroyQueue.h"
#include "Platform/Zeltra/Internal/LogErrors.h"
#include "Platform/Zeltra/Internal/SceneState.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Objects/ScriptComponent.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "Platform/Zeltra/Engine/Time.h"

namespace Zeltra {

namespace {

struct Updater {
    Engine::UpdaterId id;
    std::function<void()> update;
    Engine::BetweenFramesUpdate betweenFrames;
};

struct EngineState {
    bool started = false;
    bool inFrame = false;
    std::vector<Updater> updaters;
    Engine::UpdaterId nextUpdaterId = 1;
    std::function<void()> input;
    std::function<void()> render;
    Engine::FrameTimes frameTimes;
};

EngineState& State() {
    static EngineState state;
    return state;
}

void CollectScripts(const GameObject& object, std::vector<std::shared_ptr<ScriptComponent>>& scripts) {
    if (!object.ActiveInHierarchy()) return;
    for (const auto& script : object.GetComponents<ScriptComponent>()) {
        if (auto live = script.Lock()) scripts.push_back(std::move(live));
    }
    for (const auto& child : object.Children()) {
        if (const auto live = child.Lock()) CollectScripts(*live, scripts);
    }
}

// Runs `run` on each updater, in the order added, skipping those removed meanwhile.
template <typename Run>
void ForEachUpdater(Run run) {
    auto& state = State();
    const auto updaters = state.updaters;
    for (const auto& updater : updaters) {
        const bool present = std::any_of(state.updaters.begin(), state.updaters.end(),
                                         [&](const Updater& current) { return current.id == updater.id; });
        if (present) run(updater);
    }
}

void RunUpdaters() {
    ForEachUpdater([](const Updater& updater) { LogErrors(updater.update); });
}

// Between two frames of Run, until the next is due at `next`; returns the time spent on work.
Engine::Clock::duration RunBetweenFrames(Engine::Clock::time_point next) {
    auto& scheduler = Kelvane::Async::Scheduler::Main();
    Engine::Clock::duration spent{};
    while (spent < Engine::BetweenFramesBudget && !Application::isQuitting()) {
        if (!scheduler.WaitForPosted(next)) break;
        const auto start = Engine::Clock::now();
        if (start >= next) break;
        const auto until = std::min(next, start + (Engine::BetweenFramesBudget - spent));
        scheduler.RunPostedBetweenFrames(until);
        ForEachUpdater([until](const Updater& updater) {
            if (updater.betweenFrames) LogErrors([&] { updater.betweenFrames(until); });
        });
        spent += Engine::Clock::now() - start;
    }
    return spent;
}

}  // namespace

void Engine::Start(std::string_view firstSceneName) {
    auto& state = State();
    if (state.started) throw Kelvane::InvalidOperationException("The engine has already been started.");
    state.started = true;
    Application::SetPlaying(true);
    Kelvane::Async::UnhandledExceptions::SetHandler(
        [](std::exception_ptr error) { Log::Error(Kelvane::FullText(error)); });
    RuntimeInitialize::Run(RuntimeInitializeStage::AfterAssembliesLoaded);
    RuntimeInitialize::Run(RuntimeInitializeStage::BeforeSceneLoad);
    if (!firstSceneName.empty()) SceneManager::LoadScene(firstSceneName, LoadSceneMode::Single);
}

bool Engine::IsStarted() noexcept { return State().started; }

void Engine::Frame(double realDeltaSeconds) {
    auto& state = State();
    if (state.inFrame) throw Kelvane::InvalidOperationException("Engine::Frame cannot run inside a frame.");
    state.inFrame = true;
    struct FrameEnd {
        ~FrameEnd() { State().inFrame = false; }
    } frameEnd;

    Kelvane::Async::Scheduler::Main().BeginFrame();
    if (state.input) LogErrors(state.input);
    Time::BeginFrame(realDeltaSeconds);

    LogErrors([] { Kelvane::Async::Scheduler::Main().RunUpdate(Time::time()); });
    LogErrors([] { SceneManager::UpdatePendingLoads(); });
    RunUpdaters();
    std::vector<std::shared_ptr<ScriptComponent>> scripts;
    for (const auto& scene : SceneManager::AllSceneStates()) {
        const auto roots = scene->roots;
        for (const auto& root : roots) CollectScripts(*root, scripts);
    }
    for (const auto& script : scripts) {
        if (script->IsDestroyed() || !script->enabled() || !script->IsAwake()) continue;
        const auto object = script->GetGameObject();
        if (object && object->ActiveInHierarchy()) script->RunUpdate();
    }

    DestroyQueue::Flush();
    if (state.render) LogErrors(state.render);
    DestroyQueue::ReleaseRetired();
}

bool Engine::IsInFrame() noexcept { return State().inFrame; }

int Engine::Run(FrontEnd& frontEnd, double framesPerSecond) {
    if (!IsStarted()) throw Kelvane::InvalidOperationException("Engine::Run needs Engine::Start first.");
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(framesPerSecond, 1.0)));
    auto& state = State();
    const auto input = std::exchange(state.input, [&frontEnd] { frontEnd.ProcessInput(); });
    const auto render = std::exchange(state.render, [&frontEnd] { frontEnd.Render(); });
    auto last = Clock::now();
    auto next = last;
    state.frameTimes = {};
    while (!Application::isQuitting()) {
        const auto now = Clock::now();
        Frame(std::chrono::duration<double>(now - last).count());
        const double spent = std::chrono::duration<double>(Clock::now() - now).count();
        auto& times = state.frameTimes;
        if (++times.frames == 1 || spent > times.longestSeconds) {
            times.longestSeconds = spent;
            times.longestFrame = times.frames;
        }
        last = now;
        next += period;
        if (next < Clock::now()) next = Clock::now();  // behind: do not try to catch up
        const double between = std::chrono::duration<double>(RunBetweenFrames(next)).count();
        times.longestBetweenSeconds = std::max(times.longestBetweenSeconds, between);
        if (Application::isQuitting()) break;
        std::this_thread::sleep_until(next);
    }
    state.input = input;
    state.render = render;
    Shutdown();
    return Application::exitCode();
}

Engine::FrameTimes Engine::RunFrameTimes() noexcept { return State().frameTimes; }

void Engine::Shutdown() {
    auto& state = State();
    SceneManager::CloseAll();
    DestroyQueue::Flush();
    DestroyQueue::ReleaseRetired();
    state.started = false;
    Application::SetPlaying(false);
    PlayerPrefs::Flush();  // the saves asked for are written before the engine stops
}

Engine::UpdaterId Engine::AddUpdater(std::function<void()> update, BetweenFramesUpdate betweenFrames) {
    auto& state = State();
    if (!update) return 0;
    const auto id = state.nextUpdaterId++;
    state.updaters.push_back({id, std::move(update), std::move(betweenFrames)});
    return id;
}

void Engine::RemoveUpdater(UpdaterId id) {
    std::erase_if(State().updaters, [id](const Updater& updater) { return updater.id == id; });
}

void Engine::SetInputCallback(std::function<void()> input) { State().input = std::move(input); }

void Engine::SetRenderCallback(std::function<void()> render) { State().render = std::move(render); }

void Engine::Reset() {
    Kelvane::Async::Executor::Shared().WaitIdle();  // their completions are then dropped with the posted work
    Shutdown();
    DestroyQueue::Clear();
    auto& state = State();
    state.updaters.clear();
    state.input = nullptr;
    state.render = nullptr;
    Time::Reset();
    auto& scheduler = Kelvane::Async::Scheduler::Main();
    scheduler.Clear();
    // The frame loop's thread is the main thread from here on.
    scheduler.RunUpdate(0.0);
    Kelvane::Async::UnhandledExceptions::SetHandler({});
    SceneManager::Reset();
    Application::Reset();
    PlayerPrefs::Reload();
}

}  // namespace Zeltra
