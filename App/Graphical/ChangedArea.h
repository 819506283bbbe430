#pragma once
// What of the window to draw again when one frame's items follow another's: the union of the old and the new
// places of every item that differs (a button also when the pointer's hover or press on it changed), nothing
// when none does, and the whole window when the list changed its shape (another count or kind of item).

#include <functional>
#include <optional>
#include <vector>

#include "App/Graphical/ScreenLayout.h"

namespace Kelvane::App::Graphical {

struct DrawnItem {
    DrawItem item;
    bool hovered = false;
    bool pressed = false;
    bool operator==(const DrawnItem&) const = default;
};

std::optional<Rect> ChangedArea(const std::vector<DrawnItem>& before, const std::vector<DrawnItem>& now, Size window,
                                const std::function<Rect(const DrawItem&)>& bounds);

}  // namespace Kelvane::App::Graphical
