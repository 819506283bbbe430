#pragma once
// Drives a scheduler like the engine's frame loop: fixed real delta per frame, game time scaled by a time scale.

#include "Platform/Async/Scheduler.h"

namespace Kelvane::Async::Tests {

struct FrameDriver {
    Scheduler& scheduler;
    double timeScale = 1.0;
    double realTime = 0.0;
    double gameTime = 0.0;

    void Step(double realDelta) {
        realTime += realDelta;
        gameTime += realDelta * timeScale;
        scheduler.RunUpdate(gameTime);
    }
};

}  // namespace Kelvane::Async::Tests
