#include "Platform/Packages/FileSystems/OpenBundles.h"

#include <algorithm>

namespace Kelvane::Packages {

// A streamed bundle reads through the stream, so it is unloaded before the stream closes.
OpenBundle::~OpenBundle() {
    if (_result.bundle) _result.bundle->Unload(false);
    if (_result.managedStream) _result.managedStream->Close();
}

std::unique_ptr<OpenBundle> OpenBundles::Take(const std::string& fileName) {
    std::lock_guard lock(_mutex);
    const auto found =
        std::find_if(_kept.begin(), _kept.end(), [&](const auto& kept) { return kept.first == fileName; });
    if (found == _kept.end()) return nullptr;
    auto bundle = std::move(found->second);
    _kept.erase(found);
    return bundle;
}

void OpenBundles::Keep(const std::string& fileName, std::unique_ptr<OpenBundle> bundle) {
    if (!bundle || !bundle->IsStreamed()) return;
    // Locals are destroyed in reverse order, so this must be declared before the lock.
    std::unique_ptr<OpenBundle> evicted;  // closed outside the lock
    std::lock_guard lock(_mutex);
    _kept.emplace_front(fileName, std::move(bundle));
    if (_kept.size() > Capacity) {
        evicted = std::move(_kept.back().second);
        _kept.pop_back();
    }
}

void OpenBundles::Drop(const std::string& fileName) {
    std::list<std::pair<std::string, std::unique_ptr<OpenBundle>>> dropped;  // closed outside the lock
    std::lock_guard lock(_mutex);
    for (auto kept = _kept.begin(); kept != _kept.end();) {
        // Taken before the splice, which moves the node that kept points to into dropped.
        const auto next = std::next(kept);
        if (kept->first == fileName) dropped.splice(dropped.end(), _kept, kept);
        kept = next;
    }
}

}  // namespace Kelvane::Packages
