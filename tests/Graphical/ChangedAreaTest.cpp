// What of the window is drawn again between two frames.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "App/Graphical/ChangedArea.h"

namespace {

using namespace Kelvane::App::Graphical;

// Text as wide as its characters times ten, twenty high.
Rect Bounds(const DrawItem& item) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
        return Rect{text->x, text->y, static_cast<int>(text->text.size()) * 10, 20};
    }
    if (const auto* button = std::get_if<ButtonItem>(&item)) return button->rect;
    if (const auto* fill = std::get_if<FillItem>(&item)) return fill->rect;
    return std::get<ImageItem>(item).rect;
}

std::vector<DrawnItem> Frame(const std::string& percent, int barWidth, bool hovered = false) {
    return {{ImageItem{ImageItem::Which::Background, Rect{0, 0, 640, 360}}},
            {FillItem{Rect{100, 200, barWidth, 10}, Color{}}},
            {TextItem{percent, 20, Color{}, 100, 220}},
            {ButtonItem{{}, Rect{500, 300, 100, 40}, "Start", 20, true, false}, hovered}};
}

TEST(ChangedAreaTest, OnlyWhatChangedIsDrawnAgain) {
    struct Case {
        const char* why;
        std::vector<DrawnItem> before;
        std::vector<DrawnItem> now;
        std::optional<Rect> changed;
    };
    const Size window{640, 360};
    auto withDialog = Frame("50%", 200);
    withDialog.push_back({FillItem{Rect{0, 0, 640, 360}, Color{0, 0, 0, 160}}});
    auto moved = Frame("50%", 200);
    moved[2].item = TextItem{"50%", 20, Color{}, 620, 350};
    const std::vector<Case> cases{
        {"the same frame: nothing", Frame("50%", 200), Frame("50%", 200), std::nullopt},
        {"the bar grows: its old and new extent", Frame("50%", 200), Frame("50%", 300), Rect{100, 200, 300, 10}},
        {"bar and percentage", Frame("5%", 20), Frame("50%", 200), Rect{100, 200, 200, 40}},
        {"the pointer on a button", Frame("50%", 200), Frame("50%", 200, true), Rect{500, 300, 100, 40}},
        {"a dialog over it: the whole window", Frame("50%", 200), withDialog, Rect{0, 0, 640, 360}},
        {"moved to the edge: cut to the window", Frame("50%", 200), moved, Rect{100, 220, 540, 140}},
    };
    for (const auto& c : cases) {
        const auto changed = ChangedArea(c.before, c.now, window, Bounds);
        ASSERT_EQ(changed.has_value(), c.changed.has_value()) << c.why;
        if (changed) {
            EXPECT_EQ(*changed, *c.changed)
                << c.why << ": " << changed->x << "," << changed->y << " " << changed->w << "x" << changed->h;
        }
    }
}

}  // namespace
