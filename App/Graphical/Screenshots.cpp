#include "App/Graphical/Screenshots.h"

#include <SDL_image.h>
#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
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

namespace {

bool WriteDescription(const std::filesystem::path& file, const ScreenModel& model, const ScreenLayout& layout,
                      int width, int height) {
    std::string text = fmt::format("screen: {}\nsize: {} {}\n", model.Slug(), width, height);
    for (const auto& item : layout.items) {
        if (const auto* line = std::get_if<TextItem>(&item)) text += "text: " + line->text + "\n";
        if (const auto* button = std::get_if<ButtonItem>(&item)) {
            text += fmt::format("{}button: {} {} {} {} {}\n", button->enabled ? "" : "disabled ", button->caption,
                                button->rect.x, button->rect.y, button->rect.w, button->rect.h);
        }
    }
    try {
        Zeltra::AtomicFile::Write(file, text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::filesystem::path> Screenshots::Offer(SDL_Renderer* renderer, const ScreenModel& model,
                                                        const ScreenLayout& layout) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (_last && *_last == model && w == _lastWidth && h == _lastHeight) return std::nullopt;
    _last = model;
    _lastWidth = w;
    _lastHeight = h;
    const auto file = _directory / fmt::format("{:03}-{}.png", ++_count, model.Slug());
    SDL_Surface* surface = Capture(renderer);
    bool saved = surface != nullptr && IMG_SavePNG(surface, file.c_str()) == 0;
    SDL_FreeSurface(surface);
    saved = saved && WriteDescription(std::filesystem::path(file).replace_extension(".txt"), model, layout, w, h);
    if (!saved) {
        Zeltra::Log::Warning(fmt::format("Cannot write the screenshot '{}': {}", file.string(), SDL_GetError()));
        return std::nullopt;
    }
    return file;
}

}  // namespace Kelvane::App::Graphical
