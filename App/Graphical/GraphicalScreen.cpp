#include "App/Graphical/GraphicalScreen.h"

namespace Kelvane::App::Graphical {

GraphicalScreen::GraphicalScreen(const Options& options)
    : _window("Kelvane", options.size), _painter(_window.Renderer(), FontFile::Find(options.font), options.resources) {
    if (options.screenshotDir) _screenshots.emplace(*options.screenshotDir);
}

void GraphicalScreen::Show(const ScreenModel& model, const ButtonId* hovered, const ButtonId* pressed, bool present) {
    SDL_Renderer* renderer = _window.Renderer();
    // No clear: the backdrop covers the window.
    _layout = ScreenLayout::Of(model, _window.PixelSize(), _window.Scale(), _painter.LogoSize(), _painter);
    _painter.Draw(_layout, hovered, pressed);
    if (_screenshots) _screenshots->Offer(renderer, model, _layout);
    if (present) SDL_RenderPresent(renderer);
}

}  // namespace Kelvane::App::Graphical
