#pragma once
// Frame time. Game time advances by each frame's delta scaled by the time scale.

#include <cstdint>

namespace Zeltra {

class Time {
public:
    Time() = delete;

    // Scaled seconds of the current frame.
    static double deltaTime() noexcept;
    static double unscaledDeltaTime() noexcept;
    // Scaled seconds since the engine started (sum of deltaTime).
    static double time() noexcept;
    static double unscaledTime() noexcept;
    static double timeScale() noexcept;
    // Raises ArgumentOutOfRangeException for a negative or non-finite scale.
    static void SetTimeScale(double scale);
    // Frames begun since the engine started; 0 before the first frame.
    static std::uint64_t frameCount() noexcept;

private:
    friend class Engine;
    // Begins a frame of `realDeltaSeconds` (negative or non-finite counts as 0).
    static void BeginFrame(double realDeltaSeconds) noexcept;
    static void Reset() noexcept;
};

}  // namespace Zeltra
