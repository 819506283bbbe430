// The window's layout as geometry, with text measured by a stand-in font (each character a fixed share of the
// pixel size, CJK twice as wide): everything stays inside the window at every size from 640×360 up, buttons
// never overlap, the dialog is centred and modal, and text wraps inside its box.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Graphical/ScreenLayout.h"
#include "App/TextWrap.h"
#include "tests/Graphical/Screens.h"

namespace GraphicalTest {
namespace {

using namespace Kelvane::App::Graphical;
namespace TextWrap = Kelvane::App::TextWrap;

class FixedMetrics final : public TextMetrics {
public:
    int Width(const std::string& utf8, int pixels) override {
        int width = 0;
        for (const char32_t c : TextWrap::FromUtf8(utf8)) width += (TextWrap::IsCjk(c) ? pixels : pixels / 2);
        return width;
    }
    int LineHeight(int pixels) override { return pixels * 5 / 4; }
};

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(ScreenLayoutTest, EveryScreenFitsEveryWindowSize) {
    const std::vector<Size> sizes{{640, 360},   {800, 600}, {1280, 720}, {1920, 1080},
                                  {2560, 1440}, {640, 900}, {1600, 400}, {1024, 768}};
    FixedMetrics metrics;
    for (const auto& screen : PlayerScreens()) {
        for (const auto size : sizes) {
            SCOPED_TRACE(screen.name + " at " + std::to_string(size.w) + "x" + std::to_string(size.h));
            const auto layout = ScreenLayout::Of(screen.model, size, 1.0, Size{640, 220}, metrics);
            const Rect window{0, 0, size.w, size.h};
            for (const auto& item : layout.items) {
                if (const auto* text = std::get_if<TextItem>(&item)) {
                    const Rect box{text->x, text->y, metrics.Width(text->text, text->pixels),
                                   metrics.LineHeight(text->pixels)};
                    EXPECT_TRUE(Inside(box, window)) << text->text;
                    EXPECT_GE(text->pixels, 12) << text->text;
                }
                if (const auto* image = std::get_if<ImageItem>(&item)) {
                    EXPECT_TRUE(Inside(image->rect, window));
                }
            }
            EXPECT_EQ(layout.buttons.empty(), screen.name == "download") << "the download screen alone has none";
            for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
                EXPECT_TRUE(Inside(layout.buttons[i].rect, window)) << layout.buttons[i].caption;
                for (std::size_t j = i + 1; j < layout.buttons.size(); ++j) {
                    EXPECT_FALSE(Overlap(layout.buttons[i].rect, layout.buttons[j].rect))
                        << layout.buttons[i].caption << " / " << layout.buttons[j].caption;
                }
            }
        }
    }
}

TEST(ScreenLayoutTest, ALongStatusWrapsInsideTheWindow) {
    FixedMetrics metrics;
    auto screen = PlayerScreens()[0].model;
    screen.status =
        "已使用本地缓存清单版本 1.0 在弱联网模式下启动游戏。The server at http://127.0.0.1:8080/ did not answer.";
    const auto layout = ScreenLayout::Of(screen, Size{640, 360}, 1.0, Size{640, 220}, metrics);
    int lines = 0;
    for (const auto& item : layout.items) {
        const auto* text = std::get_if<TextItem>(&item);
        if (text == nullptr || text->text == screen.version) continue;
        EXPECT_GE(text->x, 0) << text->text;
        EXPECT_LE(text->x + metrics.Width(text->text, text->pixels), 640) << text->text;
        ++lines;
    }
    EXPECT_GE(lines, 2);
}

// A dialog takes the pointer: only its buttons are there to press, each at its own place, and its lines stay
// inside the box, broken by TextWrap.
TEST(ScreenLayoutTest, ADialogIsCentredModalAndWrapsInsideItsBox) {
    FixedMetrics metrics;
    auto screen = PlayerScreens()[3].model;  // the error dialog over the boot screen
    screen.startCaption = "开始游戏";
    for (const auto size : {Size{640, 360}, Size{1280, 720}}) {
        const auto layout = ScreenLayout::Of(screen, size, 1.0, Size{640, 220}, metrics);
        std::vector<std::string> captions;
        for (const auto& button : layout.buttons) {
            EXPECT_EQ(button.id.kind, ButtonId::Kind::Dialog);
            captions.push_back(button.caption);
        }
        EXPECT_THAT(captions, ::testing::ElementsAre("OK", "Cancel"));
        const auto* ok = layout.ButtonAt(layout.buttons[0].rect.x + 1, layout.buttons[0].rect.y + 1);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->id.index, 0U);
        EXPECT_EQ(layout.ButtonAt(0, 0), nullptr);

        // The panel is the last fill before the dialog's text: centred, holding every line after it.
        Rect panel;
        std::size_t panelAt = 0;
        for (std::size_t i = 0; i < layout.items.size(); ++i) {
            if (const auto* fill = std::get_if<FillItem>(&layout.items[i]); fill && fill->color == Palette::Panel) {
                panel = fill->rect;
                panelAt = i;
            }
        }
        EXPECT_NEAR(panel.x + panel.w / 2, size.w / 2, 1);
        EXPECT_NEAR(panel.y + panel.h / 2, size.h / 2, 1);
        int lines = 0;
        for (std::size_t i = panelAt; i < layout.items.size(); ++i) {
            if (const auto* text = std::get_if<TextItem>(&layout.items[i])) {
                EXPECT_TRUE(Inside(Rect{text->x, text->y, metrics.Width(text->text, text->pixels), 1}, panel))
                    << text->text;
                EXPECT_FALSE(TextWrap::IsClosingPunctuation(TextWrap::FromUtf8(text->text).front())) << text->text;
                ++lines;
            }
        }
        EXPECT_GE(lines, 3) << "the title and a content that takes more than one line";
    }
}

TEST(ScreenLayoutTest, TheKeyboardsChoiceIsTheFocusedButton) {
    FixedMetrics metrics;
    const auto game = PlayerScreens()[4].model;
    const auto layout = ScreenLayout::Of(game, Size{1280, 720}, 1.0, Size{}, metrics);
    std::vector<std::string> focused;
    for (const auto& button : layout.buttons) {
        if (button.focused) focused.push_back(button.caption);
    }
    EXPECT_THAT(focused, ::testing::ElementsAre("Guess"));
}

TEST(ScreenLayoutTest, TheDisplaysScaleKeepsTextLegibleInASmallWindow) {
    FixedMetrics metrics;
    const auto start = PlayerScreens()[0].model;
    const auto smallest = [&](double scale) {
        int pixels = 1000;
        for (const auto& item : ScreenLayout::Of(start, Size{1280, 720}, scale, Size{}, metrics).items) {
            if (const auto* text = std::get_if<TextItem>(&item)) pixels = std::min(pixels, text->pixels);
        }
        return pixels;
    };
    EXPECT_EQ(smallest(1.0), 18) << "the version line of the design";
    EXPECT_EQ(smallest(2.0), 24) << "never under 12 pixels of the scale";
}

}  // namespace
}  // namespace GraphicalTest
