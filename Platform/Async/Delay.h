#pragma once

#include <cmath>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/SchedulerAwaiter.h"

namespace Kelvane::Async {

// co_await Delay(seconds): resumes at the first frame's update stage whose game time (scaled by the time scale)
// is at least the game time when awaited plus seconds; never in the frame that awaits. A negative delay counts
// as zero.
[[nodiscard]] inline SchedulerAwaiter Delay(double seconds, Scheduler& scheduler = Scheduler::Main()) {
    if (std::isnan(seconds)) throw ArgumentOutOfRangeException("The delay is not a number of seconds.", "seconds");
    return SchedulerAwaiter(scheduler, seconds < 0 ? 0.0 : seconds);
}

}  // namespace Kelvane::Async
