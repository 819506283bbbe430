#pragma once
// Moves verified parts onto their targets in batches, one batch at a time on the executor, so finishing files
// never holds up the transfers: while one batch is on its way to the disk the next one gathers. A batch syncs each part (their
// write-back was started when they were checked, so on a journaling file system the first sync's commit mostly
// covers the others), renames each onto its target and syncs each directory once. A target's name is given only to bytes already on
// disk, and the name itself is on disk before the part is reported committed.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Async/WorkGroup.h"

namespace Kelvane::Net {

class PartialDownload;

class PartCommitter {
public:
    // With the error text when the part could not be committed (it then stays a part), empty when it was.
    using Done = std::function<void(std::string error)>;

    // The batches run as items of `work`.
    explicit PartCommitter(Async::WorkGroup& work) : _work(work) {}
    // Commits what was handed over before it ends.
    ~PartCommitter();
    PartCommitter(const PartCommitter&) = delete;
    PartCommitter& operator=(const PartCommitter&) = delete;

    // Any thread. `part` stays alive until `done` has run (on the batch's thread).
    void Commit(PartialDownload& part, Done done);

private:
    struct Pending {
        PartialDownload* part;
        Done done;
    };

    // Commits batches while parts are handed over; one runs at a time.
    void RunBatches();
    static void CommitBatch(std::vector<Pending>& batch);

    Async::WorkGroup& _work;
    std::mutex _mutex;
    std::condition_variable _idle;
    std::vector<Pending> _pending;
    bool _running = false;
};

}  // namespace Kelvane::Net
