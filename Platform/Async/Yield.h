#pragma once

#include "Platform/Async/Scheduler.h"
#include "Platform/Async/SchedulerAwaiter.h"

namespace Kelvane::Async {

// co_await Yield(): resumes at the next frame's update stage.
[[nodiscard]] inline SchedulerAwaiter Yield(Scheduler& scheduler = Scheduler::Main()) noexcept {
    return SchedulerAwaiter(scheduler, std::nullopt);
}

}  // namespace Kelvane::Async
