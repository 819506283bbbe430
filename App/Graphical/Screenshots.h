#pragma once
// --screenshot-dir: a PNG of each distinct screen as it is shown, numbered in order and named after the screen
// ("003-dialog.png").

#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>

#include "App/Graphical/ScreenModel.h"

namespace Kelvane::App::Graphical {

class Screenshots {
public:
    // Makes the directory; raises IOException when it cannot.
    explicit Screenshots(std::filesystem::path directory);

    // Called with the frame drawn but not yet presented: writes it when `model` or the size differ from the
    // last one written. Returns the file written, if any.
    std::optional<std::filesystem::path> Offer(SDL_Renderer* renderer, const ScreenModel& model);

    // The drawn frame as an RGB surface (the caller frees it), nullptr on failure.
    static SDL_Surface* Capture(SDL_Renderer* renderer);

private:
    std::filesystem::path _directory;
    std::optional<ScreenModel> _last;
    int _lastWidth = 0;
    int _lastHeight = 0;
    int _count = 0;
};

}  // namespace Kelvane::App::Graphical
