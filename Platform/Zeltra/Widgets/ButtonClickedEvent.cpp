#include "Platform/Zeltra/Widgets/ButtonClickedEvent.h"

#include <algorithm>

namespace Zeltra {

ListenerId ButtonClickedEvent::AddListener(std::function<void()> listener) {
    if (!listener) return {};
    const ListenerId id{_nextId++};
    _listeners.push_back({id, std::move(listener)});
    return id;
}

void ButtonClickedEvent::RemoveListener(ListenerId id) {
    std::erase_if(_listeners, [id](const Entry& entry) { return entry.id == id; });
}

void ButtonClickedEvent::RemoveAllListeners() { _listeners.clear(); }

void ButtonClickedEvent::Invoke() {
    // Listeners may add or remove listeners (or destroy the button): walk a copy, skipping removed entries.
    const auto listeners = _listeners;
    for (const auto& entry : listeners) {
        const auto present = std::any_of(_listeners.begin(), _listeners.end(),
                                         [&](const Entry& current) { return current.id == entry.id; });
        if (present) entry.listener();
    }
}

}  // namespace Zeltra
