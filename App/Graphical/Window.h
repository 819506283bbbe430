#pragma once
// The launcher's window: SDL video started, a resizable window (1280×720 at the display's scale, never smaller
// than 640×360 of it), and its renderer. The renderer is SDL's choice unless SDL_RENDER_DRIVER names one
// ("software" draws the same pixels on every machine).

#include <SDL.h>

#include <string>

#include "App/Graphical/ScreenLayout.h"

namespace Kelvane::App::Graphical {

class Window {
public:
    // `size` in pixels of the scale factor 1 (0×0: 1280×720). Raises InvalidOperationException without a display.
    explicit Window(const std::string& title, Size size = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* Get() const noexcept { return _window; }
    SDL_Renderer* Renderer() const noexcept { return _renderer; }
    // The drawing area in pixels.
    Size PixelSize() const;
    // Pixels per window unit: the display's (Wayland, HiDPI) times KELVANE_SCALE, else GDK_SCALE, when set.
    double Scale() const;
    // After a resize: back to the minimum size when it went below (where no window manager holds it there).
    void KeepMinimumSize();
    // The pointer's window coordinates in drawing-area pixels.
    void ToPixels(int& x, int& y) const;

    // KELVANE_SCALE or GDK_SCALE (a positive number), else 1.
    static double ScaleSetting();
    static bool DisplayAvailable();

private:
    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
};

}  // namespace Kelvane::App::Graphical
