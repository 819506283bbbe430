/*
 * One mutex guards the flag and the hook list together, so a hook is either stored for Cancel() or
 * run at once by OnCancel, never lost between the two.
 */
#include "Platform/Packages/RemoteCancellation.h"

namespace Kelvane::Packages {

void RemoteCancellation::OnCancel(std::function<void()> hook) {
    {
        std::lock_guard lock(_mutex);
        if (!_cancelled) {
            _hooks.push_back(std::move(hook));
            return;
        }
    }
    hook();
}

void RemoteCancellation::Cancel() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(_mutex);
        if (_cancelled) return;
        _cancelled = true;
        hooks.swap(_hooks);
    }
    // The lock is released by now, so a hook may call back into this object without deadlocking.
    for (const auto& hook : hooks) hook();
}

bool RemoteCancellation::IsCancelled() const {
    std::lock_guard lock(_mutex);
    return _cancelled;
}

std::string RemoteCancellation::CancelledError(const std::string& url) {
    return "The transfer of " + url + " was cancelled.";
}

}  // namespace Kelvane::Packages
