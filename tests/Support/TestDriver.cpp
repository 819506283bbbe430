#include "tests/Support/TestDriver.h"

#include "Platform/Zeltra/Engine/Engine.h"
#include "Platform/Async/Executor.h"

namespace Zeltra {

TestDriver::TestDriver(double deltaSeconds) : _delta(deltaSeconds) { ResetEngineState(); }

TestDriver::~TestDriver() { ResetEngineState(); }

void TestDriver::Start(std::string_view firstSceneName) { Engine::Start(firstSceneName); }

void TestDriver::Step(int frames) {
    for (int i = 0; i < frames; ++i) {
        Engine::Frame(_delta);
        ++_frames;
    }
}

void TestDriver::StepAfterFileWork() {
    Kelvane::Async::Executor::Shared().WaitIdle();
    Step();
}

bool TestDriver::RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        Step();
    }
    // Catches a condition met by the last frame; with maxFrames 0 it is the sole check and no
    // frame runs.
    return done();
}

// Static, so it leaves a driver's own frame count unchanged.
void TestDriver::ResetEngineState() { Engine::Reset(); }

}  // namespace Zeltra
