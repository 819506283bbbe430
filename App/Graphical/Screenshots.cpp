#include "App/Graphical/Screenshots.h"

#include <SDL_image.h>
#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::App::Graphical {

Screenshots::Screenshots(std::filesystem::path directory) : _directory(std::move(directory)) {
    std::error_code error;
    std::filesystem::create_directories(_directory, error);
    if (error || !std::filesystem::is_directory(_directory)) {
        throw IOException(fmt::format("The screenshot directory '{}' cannot be used: {}.", _directory.string(),
                                      error ? error.message() : "it is not a directory"));
    }
}

SDL_Surface* Screenshots::Capture(SDL_Renderer* renderer) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    if (surface == nullptr) return nullptr;
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, surface->pixels, surface->pitch) != 0) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

std::optional<std::filesystem::path> Screenshots::Offer(SDL_Renderer* renderer, const ScreenModel& model) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (_last && *_last == model && w == _lastWidth && h == _lastHeight) return std::nullopt;
    _last = model;
    _lastWidth = w;
    _lastHeight = h;
    const auto file = _directory / fmt::format("{:03}-{}.png", ++_count, model.Slug());
    SDL_Surface* surface = Capture(renderer);
    const bool saved = surface != nullptr && IMG_SavePNG(surface, file.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!saved) {
        Zeltra::Log::Warning(fmt::format("Cannot write the screenshot '{}': {}", file.string(), SDL_GetError()));
        return std::nullopt;
    }
    return file;
}

}  // namespace Kelvane::App::Graphical
