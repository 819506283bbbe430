#include "App/Graphical/ChangedArea.h"

#include <algorithm>

namespace Kelvane::App::Graphical {

namespace {

Rect Union(const std::optional<Rect>& a, const Rect& b) {
    if (!a) return b;
    const int left = std::min(a->x, b.x);
    const int top = std::min(a->y, b.y);
    const int right = std::max(a->x + a->w, b.x + b.w);
    const int bottom = std::max(a->y + a->h, b.y + b.h);
    return Rect{left, top, right - left, bottom - top};
}

Rect Within(const Rect& rect, Size window) {
    const int left = std::clamp(rect.x, 0, window.w);
    const int top = std::clamp(rect.y, 0, window.h);
    const int right = std::clamp(rect.x + rect.w, 0, window.w);
    const int bottom = std::clamp(rect.y + rect.h, 0, window.h);
    return Rect{left, top, right - left, bottom - top};
}

}  // namespace

std::optional<Rect> ChangedArea(const std::vector<DrawnItem>& before, const std::vector<DrawnItem>& now, Size window,
                                const std::function<Rect(const DrawItem&)>& bounds) {
    const Rect whole{0, 0, window.w, window.h};
    if (before.size() != now.size()) return whole;
    std::optional<Rect> changed;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (before[i].item.index() != now[i].item.index()) return whole;
        if (before[i] == now[i]) continue;
        changed = Union(Union(changed, bounds(before[i].item)), bounds(now[i].item));
    }
    if (!changed) return std::nullopt;
    const Rect clipped = Within(*changed, window);
    return clipped.w > 0 && clipped.h > 0 ? std::optional<Rect>(clipped) : std::nullopt;
}

}  // namespace Kelvane::App::Graphical
