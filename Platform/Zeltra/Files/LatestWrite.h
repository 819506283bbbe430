#pragma once
// Background file writes of one piece of state where only the latest matters (the preferences file). Submit hands
// over a write; writes run one at a time on the executor, in submission order, and a write submitted while
// another waits replaces the waiting one (it would be overwritten at once). Flush blocks until every write
// submitted so far has run or been replaced, running a waiting one on the calling thread when no worker has taken
// it yet: the process's exit handler calls it, so the last save is on disk before the process ends.
//
// Thread-safe. An instance must outlive every job it submitted (the one PlayerPrefs holds is never destroyed).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace Zeltra {

class LatestWrite {
public:
    // Does the file work and reports its own errors; returns whether it succeeded.
    using Write = std::function<bool()>;
    // Told the result of the write that landed the submitted state (its own or one that replaced it), on the thread
    // that ran it.
    using Done = std::function<void(bool)>;

    void Submit(Write write, Done done = {});
    // Returns whether the last write that ran succeeded (true when none has run).
    bool Flush();

private:
    // Runs the waiting writes until none is left.
    void RunWaiting(std::unique_lock<std::mutex>& guard);

    std::mutex _lock;
    std::condition_variable _finished;
    Write _waiting;
    std::vector<Done> _waitingDone;  // of the waiting write and of those it replaced
    bool _running = false;           // a write is running (on a worker or in Flush)
    bool _scheduled = false;         // a worker job has been submitted and has not ended
    bool _lastSucceeded = true;
};

}  // namespace Zeltra
