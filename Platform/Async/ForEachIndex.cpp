#include "Platform/Async/ForEachIndex.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace Kelvane::Async {

namespace {

// What the caller and its helpers share; a helper that begins late holds it after the call has returned.
struct Shared {
    const std::function<void(std::size_t)>* work = nullptr;  // the caller's, used only before `closed`
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards what follows
    std::condition_variable stopped;
    std::size_t running = 0;  // helpers inside Take
    bool closed = false;      // the caller has taken its last index: no helper begins any more
    std::exception_ptr error;

    // Runs indices until none is left or one failed.
    void Take() {
        for (auto index = next++; index < count; index = next++) {
            try {
                (*work)(index);
            } catch (...) {
                next = count;
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
            }
        }
    }
};

}  // namespace

void ForEachIndex(Executor& executor, std::size_t count, std::size_t helpers,
                  const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    const auto shared = std::make_shared<Shared>();
    shared->work = &work;
    shared->count = count;
    for (std::size_t i = 0; i < std::min(helpers, count - 1); ++i) {
        executor.Submit([shared] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->closed) return;
                ++shared->running;
            }
            shared->Take();
            std::lock_guard lock(shared->mutex);
            if (--shared->running == 0) shared->stopped.notify_all();
        });
    }
    shared->Take();
    std::unique_lock lock(shared->mutex);
    shared->closed = true;
    shared->stopped.wait(lock, [&] { return shared->running == 0; });
    if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace Kelvane::Async
