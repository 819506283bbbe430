#pragma once
// A screen model drawn into the window: laid out for the window's size and scale, painted, offered to the
// screenshots, presented. The front end gives it the engine's screen each frame; tests and the benchmark give it
// screens of their own.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "App/Graphical/FontFile.h"
#include "App/Graphical/Painter.h"
#include "App/Graphical/ScreenLayout.h"
#include "App/Graphical/Screenshots.h"
#include "App/Graphical/Window.h"

namespace Kelvane::App::Graphical {

class GraphicalScreen {
public:
    struct Options {
        std::optional<std::filesystem::path> font;           // else fontconfig's Chinese font
        std::optional<std::filesystem::path> screenshotDir;  // a PNG of each distinct screen
        std::filesystem::path resources;                     // the built-in resources (Images/)
        Size size;                                           // 0×0: the design size at the display's scale
    };

    explicit GraphicalScreen(const Options& options);

    // Draws `model`; `hovered` and `pressed` are the pointer's buttons. `present` false leaves the frame
    // unpresented, to be read back (Capture).
    void Show(const ScreenModel& model, const ButtonId* hovered = nullptr, const ButtonId* pressed = nullptr,
              bool present = true);

    const ScreenLayout& Layout() const noexcept { return _layout; }
    Window& GetWindow() noexcept { return _window; }

private:
    Window _window;
    Painter _painter;
    std::optional<Screenshots> _screenshots;
    ScreenLayout _layout;
};

}  // namespace Kelvane::App::Graphical
