#pragma once
// Cancels transfers of a remote file source. Whoever starts a download puts one in the request and calls
// Cancel() when it no longer wants the answer; the source registers a hook per transfer that stops it. A
// cancelled transfer still calls its `done` once, failed with CancelledError(url), promptly; a download's part
// stays for a later try to resume. Thread-safe.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Kelvane::Packages {

class RemoteCancellation {
public:
    // Runs `hook` once when Cancel() is called, or at once (on the calling thread) when it already was.
    void OnCancel(std::function<void()> hook);
    // Runs the registered hooks (on the calling thread); later calls do nothing.
    void Cancel();
    bool IsCancelled() const;

    static std::string CancelledError(const std::string& url);

private:
    mutable std::mutex _mutex;
    bool _cancelled = false;
    std::vector<std::function<void()>> _hooks;
};

}  // namespace Kelvane::Packages
