#include "Platform/Zeltra/Engine/Time.h"

#include <cmath>

#include "Platform/Errors/Exceptions.h"

namespace Zeltra {

namespace {

struct Clock {
    double deltaTime = 0;
    double unscaledDeltaTime = 0;
    double time = 0;
    double unscaledTime = 0;
    double timeScale = 1;
    std::uint64_t frameCount = 0;
};

Clock& State() {
    static Clock clock;
    return clock;
}

}  // namespace

double Time::deltaTime() noexcept { return State().deltaTime; }

double Time::unscaledDeltaTime() noexcept { return State().unscaledDeltaTime; }

double Time::time() noexcept { return State().time; }

double Time::unscaledTime() noexcept { return State().unscaledTime; }

double Time::timeScale() noexcept { return State().timeScale; }

void Time::SetTimeScale(double scale) {
    if (!std::isfinite(scale) || scale < 0)
        throw Kelvane::ArgumentOutOfRangeException("The time scale must be a finite number of at least 0.", "scale");
    State().timeScale = scale;
}

std::uint64_t Time::frameCount() noexcept { return State().frameCount; }

void Time::BeginFrame(double realDeltaSeconds) noexcept {
    auto& clock = State();
    const double real = std::isfinite(realDeltaSeconds) && realDeltaSeconds > 0 ? realDeltaSeconds : 0.0;
    ++clock.frameCount;
    clock.unscaledDeltaTime = real;
    clock.deltaTime = real * clock.timeScale;
    clock.unscaledTime += real;
    clock.time += clock.deltaTime;
}

void Time::Reset() noexcept { State() = Clock{}; }

}  // namespace Zeltra
