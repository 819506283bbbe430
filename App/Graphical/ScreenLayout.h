#pragma once
// Where everything of a screen goes in a window of a given size, in drawing order: the background, the logo, the
// loading screen's lines, bar and start button (or the game's widgets), then the dimmed screen and the dialog
// box. Sizes follow the window (a 1280×720 design scaled to fit, centred) and never shrink below what the
// display's scale factor keeps legible; text wraps with TextWrap. Plain geometry, so tests check it without a
// window.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "App/Graphical/ScreenModel.h"

namespace Kelvane::App::Graphical {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool Contains(int px, int py) const noexcept { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const Rect&) const = default;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

// Widths of text as the window draws it (the font at a pixel size).
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual int Width(const std::string& utf8, int pixels) = 0;
    virtual int LineHeight(int pixels) = 0;
};

// What a button does when pressed.
struct ButtonId {
    enum class Kind { Start, Dialog, Scene };
    Kind kind = Kind::Start;
    std::size_t index = 0;  // among the dialog's captions, among the scene's clickable buttons
    bool operator==(const ButtonId&) const = default;
};

// The images come first in a layout (the background covering the window, then the logo): together they are the
// backdrop, drawn as one picture.
struct ImageItem {
    enum class Which { Background, Logo };
    Which which = Which::Background;
    Rect rect;
    bool operator==(const ImageItem&) const = default;
};
struct FillItem {
    Rect rect;
    Color color;
    bool operator==(const FillItem&) const = default;
};
struct TextItem {
    std::string text;
    int pixels = 0;
    Color color;
    int x = 0;  // top left
    int y = 0;
    bool operator==(const TextItem&) const = default;
};
struct ButtonItem {
    ButtonId id;
    Rect rect;
    std::string caption;
    int pixels = 0;
    bool enabled = true;
    bool focused = false;  // the keyboard's choice
    bool operator==(const ButtonItem&) const = default;
};
using DrawItem = std::variant<ImageItem, FillItem, TextItem, ButtonItem>;

struct Size {
    int w = 0;
    int h = 0;
};

struct ScreenLayout {
    std::vector<DrawItem> items;
    std::vector<ButtonItem> buttons;  // the enabled ones, for the pointer

    // `window` in pixels; `scale` the display's scale factor; `logo` the logo image's size (0×0: none).
    static ScreenLayout Of(const ScreenModel& model, Size window, double scale, Size logo, TextMetrics& metrics);

    // The enabled button under the point, if any.
    const ButtonItem* ButtonAt(int x, int y) const;
};

namespace Palette {
constexpr Color Text{240, 242, 248};
constexpr Color Dim{4, 6, 16, 160};
constexpr Color Panel{26, 30, 48, 244};
constexpr Color PanelEdge{92, 104, 150};
constexpr Color BarTrack{255, 255, 255, 48};
constexpr Color BarFill{96, 196, 255};
constexpr Color Muted{178, 186, 206};
constexpr Color Button{58, 96, 196};
constexpr Color ButtonHover{78, 120, 224};
constexpr Color ButtonPressed{40, 70, 150};
constexpr Color ButtonDisabled{70, 74, 90};
constexpr Color Focus{255, 214, 102};
}  // namespace Palette

}  // namespace Kelvane::App::Graphical
