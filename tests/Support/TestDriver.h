#pragma once
// Drives the engine in tests: frames with a fixed virtual delta, as fast as they run, never real time.
//
// Construction resets the whole engine state (Engine::Reset); destruction does the same. Construct it before
// setting up anything else for a test.

#include <cstdint>
#include <functional>
#include <string_view>

namespace Zeltra {

class TestDriver {
public:
    explicit TestDriver(double deltaSeconds = 1.0 / 60.0);
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    // Engine::Start with this scene (none when empty).
    void Start(std::string_view firstSceneName = {});
    // Runs `frames` frames of the fixed delta.
    void Step(int frames = 1);
    // Waits for the executor's jobs (bundle loads), then runs one frame, where their completions run.
    void StepAfterFileWork();
    // Runs frames until `done` holds (checked before each frame) or `maxFrames` have run; returns whether it held.
    bool RunUntil(const std::function<bool()>& done, int maxFrames);

    double deltaSeconds() const noexcept { return _delta; }
    std::uint64_t framesRun() const noexcept { return _frames; }

    // Engine::Reset.
    static void ResetEngineState();

private:
    double _delta;
    std::uint64_t _frames = 0;
};

}  // namespace Zeltra
