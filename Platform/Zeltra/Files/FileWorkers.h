#pragma once
// The worker threads for file work (bundle loads with their checksum pass). Jobs run in submission order on a
// small pool started on first use; a job hands its result to the main thread with Scheduler::Post and touches
// no engine object itself. The pool lives for the whole process; when it ends, jobs already begun finish and
// jobs not begun are dropped.

#include <functional>

namespace Zeltra {

class FileWorkers {
public:
    FileWorkers() = delete;

    // Thread-safe. Runs `job` on a worker thread; an exception escaping it is dropped (a job reports its own).
    static void Run(std::function<void()> job);

    // Blocks until every job submitted before the call has finished (engine reset, tests).
    static void WaitIdle();
};

}  // namespace Zeltra
