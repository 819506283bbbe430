#pragma once
// The click event of a button: listeners called in the order they were added.

#include <cstdint>
#include <functional>
#include <vector>

namespace Zeltra {

// Identifies one added listener; the default value identifies none.
struct ListenerId {
    std::uint64_t value = 0;
    friend bool operator==(const ListenerId&, const ListenerId&) = default;
};

class ButtonClickedEvent {
public:
    // Empty functions are ignored (the returned id identifies none).
    ListenerId AddListener(std::function<void()> listener);
    // Unknown ids are ignored; removing during Invoke keeps a removed listener from being called later in it.
    void RemoveListener(ListenerId id);
    void RemoveAllListeners();
    std::size_t ListenerCount() const noexcept { return _listeners.size(); }
    // Calls every listener present when the call starts and still present when its turn comes.
    void Invoke();

private:
    struct Entry {
        ListenerId id;
        std::function<void()> listener;
    };
    std::vector<Entry> _listeners;
    std::uint64_t _nextId = 1;
};

}  // namespace Zeltra
