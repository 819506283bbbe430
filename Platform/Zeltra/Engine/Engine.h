#pragma once
// The frame loop.
//
// One frame: input (front end), time, the update stage — the task library's continuations
// (Scheduler::Main().RunUpdate(Time::time())), pending scene loads, the per-frame updaters in the order they were
// added, the Update of every awoken script component — then the end of frame: deferred destroys, and rendering.
// Errors escaping an updater, an Update or a task are logged as errors and the frame goes on. A one-frame wait
// begun in the input stage resumes in the next frame's update stage, not in this one's.
//
// Between frames (Run): the loop waits for the next frame's time on the task library's queue. Work posted
// meanwhile runs as it arrives (Scheduler::RunPostedBetweenFrames), then the updaters' between-frames entries,
// so a chain of steps whose results come back during the wait goes on without waiting for a frame. Frames keep
// their pace: this work stops when the next frame is due or when it has taken BetweenFramesBudget since the last
// frame, whichever comes first, so a frame starts late by at most the one item running then. It is not inside a
// frame (IsInFrame is false); a one-frame wait begun in it spans the next frame, whose update stage it precedes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Platform/Zeltra/Engine/FrontEnd.h"

namespace Zeltra {

class Engine {
public:
    using UpdaterId = std::uint64_t;
    using Clock = std::chrono::steady_clock;
    // An updater's between-frames entry: advances what the work run just before it let go on, returning by `until`.
    using BetweenFramesUpdate = std::function<void(Clock::time_point until)>;

    // The most time Run spends on work between two frames.
    static constexpr std::chrono::milliseconds BetweenFramesBudget{4};

    Engine() = delete;

    // Starts play (Application::isPlaying()): installs the logging handler of unhandled task errors, runs the
    // AfterAssembliesLoaded then the BeforeSceneLoad start-up hooks, then loads `firstSceneName` in single mode
    // (none when empty). Raises InvalidOperationException when already started.
    static void Start(std::string_view firstSceneName);
    static bool IsStarted() noexcept;

    // Runs one frame of `realDeltaSeconds` of real time.
    static void Frame(double realDeltaSeconds);
    static bool IsInFrame() noexcept;

    // Runs frames paced to `framesPerSecond` of real time with `frontEnd` until Application::Quit; then shuts the
    // engine down and returns the exit code.
    static int Run(FrontEnd& frontEnd, double framesPerSecond = 60.0);

    // The frames of the latest Run (so far, while it runs): how many, and the longest one's time (its work from
    // input to render, the pacing pause not counted) and its number, counted from 1; and the longest time spent
    // on work between two frames (the waits for work not counted).
    struct FrameTimes {
        std::uint64_t frames = 0;
        double longestSeconds = 0;
        std::uint64_t longestFrame = 0;
        double longestBetweenSeconds = 0;
    };
    static FrameTimes RunFrameTimes() noexcept;

    // Ends play: closes every scene (survivors too), runs the pending destroys, waits for the preferences saves
    // asked for. Registrations are kept.
    static void Shutdown();

    // A function run every frame in the update stage (the package manager's update), and `betweenFrames` (none
    // when empty) after work run between frames. Removing during a frame takes effect at once.
    static UpdaterId AddUpdater(std::function<void()> update, BetweenFramesUpdate betweenFrames = {});
    static void RemoveUpdater(UpdaterId id);

    // Input and render callbacks for frames run without a front end (Frame called directly). Empty = none.
    static void SetInputCallback(std::function<void()> input);
    static void SetRenderCallback(std::function<void()> render);

    // Back to the state before Start, as for a fresh process: play stops, every scene closes and scene
    // registrations are forgotten, pending destroys and loads are dropped, updaters and input/render callbacks
    // removed, time and the time scale reset, the application's quit request, overrides and version cleared, the
    // task scheduler cleared, unsaved preferences dropped. Settings are kept: the resources root, the preferences
    // and log files, component kinds and start-up hooks.
    static void Reset();
};

}  // namespace Zeltra
