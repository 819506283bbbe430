#include "Platform/Zeltra/Internal/DestroyQueue.h"

#include "Platform/Zeltra/Objects/Object.h"

namespace Zeltra {

namespace {

struct Queues {
    std::vector<std::shared_ptr<Object>> deferred;
    std::vector<std::shared_ptr<Object>> retired;
};

Queues& State() {
    static Queues queues;
    return queues;
}

}  // namespace

void DestroyQueue::Defer(std::shared_ptr<Object> object) { State().deferred.push_back(std::move(object)); }

void DestroyQueue::Flush() {
    auto& state = State();
    while (!state.deferred.empty()) {
        auto batch = std::move(state.deferred);
        state.deferred.clear();
        for (const auto& object : batch) DestroyNow(*object);
        // Keep the batch's objects until the retired ones are released.
        for (auto& object : batch) state.retired.push_back(std::move(object));
    }
}

void DestroyQueue::DestroyNow(Object& object) {
    if (!object.IsDestroyed()) object.DestroyNow();
}

void DestroyQueue::Retire(std::shared_ptr<Object> object) { State().retired.push_back(std::move(object)); }

void DestroyQueue::ReleaseRetired() {
    // Releasing may run destructors that retire more objects (a component's owned objects): loop until empty.
    auto& state = State();
    while (!state.retired.empty()) {
        auto batch = std::move(state.retired);
        state.retired.clear();
        batch.clear();
    }
}

void DestroyQueue::Clear() {
    State().deferred.clear();
    ReleaseRetired();
}

}  // namespace Zeltra
