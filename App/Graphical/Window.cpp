#include "App/Graphical/Window.h"

#include <algorithm>
#include <cstdlib>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::App::Graphical {

namespace {

constexpr Size DesignSize{1280, 720};
constexpr Size MinimumSize{640, 360};

double PositiveNumber(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0 && value <= 8 ? value : 0;
}

Size Scaled(Size size, double factor) {
    return Size{static_cast<int>(size.w * factor + 0.5), static_cast<int>(size.h * factor + 0.5)};
}

}  // namespace

double Window::ScaleSetting() {
    for (const char* variable : {"KELVANE_SCALE", "GDK_SCALE"}) {
        if (const double value = PositiveNumber(variable); value > 0) return value;
    }
    return 1.0;
}

bool Window::DisplayAvailable() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

Window::Window(const std::string& title, Size size) {
    // SIGINT and SIGTERM end the launcher as they end any program, rather than becoming a close of the window
    // (which asks first while a dialog is shown).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The software renderer presents straight to the X server, not through a GL texture (whose driver threads
    // would only add cost and the driver's own races).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw InvalidOperationException(std::string("Cannot open a window: ") + SDL_GetError() +
                                        ". Run with --terminal or --headless where there is no display.");
    }
    const double scale = ScaleSetting();
    Size wanted = Scaled(size.w > 0 && size.h > 0 ? size : DesignSize, scale);
    SDL_Rect usable{};
    if (size.w == 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // A display smaller than the design gets a window that fits it, in the same proportions.
        const double fit = std::min({1.0, 0.9 * usable.w / wanted.w, 0.9 * usable.h / wanted.h});
        wanted = Scaled(wanted, fit);
    }
    _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, wanted.w, wanted.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (_window == nullptr) {
        const std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw InvalidOperationException("Cannot open a window: " + error + ".");
    }
    const Size minimum = Scaled(MinimumSize, scale);
    SDL_SetWindowMinimumSize(_window, minimum.w, minimum.h);
    _renderer = SDL_CreateRenderer(_window, -1, 0);
    if (_renderer == nullptr) {
        const std::string error = SDL_GetError();
        SDL_DestroyWindow(_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw InvalidOperationException("Cannot draw in the window: " + error +
                                        "; SDL_RENDER_DRIVER=software draws without a graphics driver.");
    }
}

// SDL's video stays up until the process ends: quitting it unloads the X libraries SDL opened, and what they
// keep would then be reported as leaks of no module by the address sanitizer. The process's end frees it all.
Window::~Window() {
    SDL_DestroyRenderer(_renderer);
    SDL_DestroyWindow(_window);
}

Size Window::PixelSize() const {
    Size size;
    SDL_GetRendererOutputSize(_renderer, &size.w, &size.h);
    return size;
}

double Window::Scale() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    const double display = w > 0 ? static_cast<double>(PixelSize().w) / w : 1.0;
    return display * ScaleSetting();
}

void Window::KeepMinimumSize() {
    int w = 0;
    int h = 0;
    int minimumW = 0;
    int minimumH = 0;
    SDL_GetWindowSize(_window, &w, &h);
    SDL_GetWindowMinimumSize(_window, &minimumW, &minimumH);
    if (w < minimumW || h < minimumH) SDL_SetWindowSize(_window, std::max(w, minimumW), std::max(h, minimumH));
}

void Window::ToPixels(int& x, int& y) const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    const Size pixels = PixelSize();
    if (w > 0 && h > 0) {
        x = x * pixels.w / w;
        y = y * pixels.h / h;
    }
}

}  // namespace Kelvane::App::Graphical
