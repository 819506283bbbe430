#pragma once
// --screenshot-dir: a PNG of each distinct screen as it is shown, numbered in order and named after the screen
// ("003-dialog.png"), and beside it what it shows as text ("003-dialog.txt", written after the picture), one
// line each, for tests and scripts that find a button by its caption:
//
//   screen: dialog
//   size: 1280 720                       (the window's pixels)
//   text: 需要下载 3 个文件，总大小 0.01MB。开始下载？
//   button: 下载 430 347 139 53          (x y width height in window pixels; "disabled button:" when not enabled)

#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>

#include "App/Graphical/ScreenLayout.h"
#include "App/Graphical/ScreenModel.h"

namespace Kelvane::App::Graphical {

class Screenshots {
public:
    // Makes the directory; raises IOException when it cannot.
    explicit Screenshots(std::filesystem::path directory);

    // Called with the frame drawn but not yet presented: writes it when `model` or the size differ from the
    // last one written. Returns the file written, if any.
    std::optional<std::filesystem::path> Offer(SDL_Renderer* renderer, const ScreenModel& model,
                                               const ScreenLayout& layout);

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
