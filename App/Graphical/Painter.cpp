#include "App/Graphical/Painter.h"

#include <SDL_image.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::App::Graphical {

namespace {

constexpr std::uint64_t KeepTextFrames = 120;
constexpr Color Backdrop{18, 22, 40};

SDL_Rect ToSdl(const Rect& rect) { return SDL_Rect{rect.x, rect.y, rect.w, rect.h}; }

std::uint32_t Packed(Color color) {
    return (std::uint32_t{color.r} << 24) | (std::uint32_t{color.g} << 16) | (std::uint32_t{color.b} << 8) | color.a;
}

// The part of an image that covers `target` keeping its proportions (cut at the sides or at top and bottom).
SDL_Rect CoverSource(Size image, const Rect& target) {
    const double imageRatio = static_cast<double>(image.w) / image.h;
    const double targetRatio = static_cast<double>(target.w) / std::max(1, target.h);
    if (imageRatio > targetRatio) {
        const int w = static_cast<int>(image.h * targetRatio);
        return SDL_Rect{(image.w - w) / 2, 0, w, image.h};
    }
    const int h = static_cast<int>(image.w / targetRatio);
    return SDL_Rect{0, (image.h - h) / 2, image.w, h};
}

}  // namespace

Painter::Painter(SDL_Renderer* renderer, FontFile font, const std::filesystem::path& resources)
    : _renderer(renderer), _font(std::move(font)) {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        throw InvalidOperationException(std::string("Cannot start the font renderer: ") + TTF_GetError());
    }
    FontAt(20);  // a font that cannot be opened is said now, not at the first text
    _background = LoadImage(resources / "Images" / "LoadingBackground.png", true);
    _logo = LoadImage(resources / "Images" / "Logo.png", false);
}

Painter::~Painter() {
    for (auto& [key, text] : _texts) SDL_DestroyTexture(text.texture);
    for (auto& [pixels, font] : _fonts) TTF_CloseFont(font);
    Free(_background);
    Free(_logo);
    TTF_Quit();
}

Painter::Image Painter::LoadImage(const std::filesystem::path& file, bool opaque) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    SDL_Surface* surface = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    SDL_FreeSurface(loaded);
    if (surface == nullptr) {
        Zeltra::Log::Warning("The loading screen image '" + file.string() + "' cannot be shown (" + IMG_GetError() +
                             "); a plain colour is drawn instead. Put a PNG file there to restyle the screen.");
        return {};
    }
    Image image;
    image.surface = surface;
    image.size = Size{surface->w, surface->h};
    image.opaque = opaque;
    return image;
}

void Painter::Free(Image& image) {
    if (image.sized) SDL_DestroyTexture(image.sized);
    SDL_FreeSurface(image.surface);
    image = {};
}

SDL_Texture* Painter::Sized(Image& image, const SDL_Rect& from, Size to) {
    const bool same = image.sized && image.to.w == to.w && image.to.h == to.h && image.from.x == from.x &&
                      image.from.y == from.y && image.from.w == from.w && image.from.h == from.h;
    if (same || to.w <= 0 || to.h <= 0) return image.sized;
    if (image.sized) SDL_DestroyTexture(image.sized);
    image.sized = nullptr;
    SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, to.w, to.h, 32, SDL_PIXELFORMAT_RGBA32);
    if (scaled == nullptr) return nullptr;
    if (SDL_SoftStretchLinear(image.surface, &from, scaled, nullptr) == 0) {
        image.sized = SDL_CreateTextureFromSurface(_renderer, scaled);
        image.from = from;
        image.to = to;
        if (image.sized) SDL_SetTextureBlendMode(image.sized, image.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    }
    SDL_FreeSurface(scaled);
    return image.sized;
}

TTF_Font* Painter::FontAt(int pixels) {
    pixels = std::max(pixels, 4);
    if (const auto found = _fonts.find(pixels); found != _fonts.end()) return found->second;
    TTF_Font* font = TTF_OpenFontIndex(_font.path.c_str(), pixels, _font.index);
    if (font == nullptr) {
        throw IOException("Cannot open the font '" + _font.path.string() + "': " + TTF_GetError() +
                          "; name another font file with --font.");
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    _fonts.emplace(pixels, font);
    return font;
}

int Painter::Width(const std::string& utf8, int pixels) {
    int w = 0;
    int h = 0;
    if (utf8.empty() || TTF_SizeUTF8(FontAt(pixels), utf8.c_str(), &w, &h) != 0) return 0;
    return w;
}

int Painter::LineHeight(int pixels) { return TTF_FontLineSkip(FontAt(pixels)); }

void Painter::Draw(const ScreenLayout& layout, const ButtonId* hovered, const ButtonId* pressed) {
    ++_frame;
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    for (const auto& item : layout.items) {
        if (const auto* image = std::get_if<ImageItem>(&item)) {
            DrawImage(*image);
        } else if (const auto* fill = std::get_if<FillItem>(&item)) {
            Fill(fill->rect, fill->color);
        } else if (const auto* text = std::get_if<TextItem>(&item)) {
            DrawText(text->text, text->pixels, text->color, text->x, text->y);
        } else if (const auto* button = std::get_if<ButtonItem>(&item)) {
            DrawButton(*button, hovered && *hovered == button->id, pressed && *pressed == button->id);
        }
    }
    DropUnusedText();
}

void Painter::DrawImage(const ImageItem& item) {
    const bool background = item.which == ImageItem::Which::Background;
    auto& image = background ? _background : _logo;
    if (image.surface == nullptr) {
        if (background) Fill(item.rect, Backdrop);
        return;
    }
    const SDL_Rect from = background ? CoverSource(image.size, item.rect) : SDL_Rect{0, 0, image.size.w, image.size.h};
    const auto target = ToSdl(item.rect);
    if (SDL_Texture* texture = Sized(image, from, Size{item.rect.w, item.rect.h})) {
        SDL_RenderCopy(_renderer, texture, nullptr, &target);
    }
}

void Painter::DrawText(const std::string& text, int pixels, Color color, int x, int y) {
    auto& cached = _texts[TextKey{pixels, Packed(color), text}];
    if (cached.texture == nullptr) {
        SDL_Surface* surface =
            TTF_RenderUTF8_Blended(FontAt(pixels), text.c_str(), SDL_Color{color.r, color.g, color.b, color.a});
        if (surface == nullptr) return;
        cached.texture = SDL_CreateTextureFromSurface(_renderer, surface);
        cached.size = Size{surface->w, surface->h};
        SDL_FreeSurface(surface);
        if (cached.texture == nullptr) return;
        SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
    }
    cached.lastFrame = _frame;
    const SDL_Rect target{x, y, cached.size.w, cached.size.h};
    SDL_RenderCopy(_renderer, cached.texture, nullptr, &target);
}

void Painter::DrawButton(const ButtonItem& button, bool hovered, bool pressed) {
    const Color face = !button.enabled ? Palette::ButtonDisabled
                       : pressed       ? Palette::ButtonPressed
                       : hovered       ? Palette::ButtonHover
                                       : Palette::Button;
    if (button.focused && button.enabled) {
        const int ring = std::max(2, button.rect.h / 20);
        Fill(Rect{button.rect.x - ring, button.rect.y - ring, button.rect.w + 2 * ring, button.rect.h + 2 * ring},
             Palette::Focus);
    }
    Fill(button.rect, face);
    const int w = Width(button.caption, button.pixels);
    const int h = LineHeight(button.pixels);
    DrawText(button.caption, button.pixels, button.enabled ? Palette::Text : Palette::Muted,
             button.rect.x + (button.rect.w - w) / 2, button.rect.y + (button.rect.h - h) / 2);
}

void Painter::Fill(const Rect& rect, Color color) {
    SDL_SetRenderDrawColor(_renderer, color.r, color.g, color.b, color.a);
    const auto sdl = ToSdl(rect);
    SDL_RenderFillRect(_renderer, &sdl);
}

void Painter::DropUnusedText() {
    if (_frame % KeepTextFrames != 0) return;
    std::erase_if(_texts, [this](auto& entry) {
        if (_frame - entry.second.lastFrame < KeepTextFrames) return false;
        SDL_DestroyTexture(entry.second.texture);
        return true;
    });
}

}  // namespace Kelvane::App::Graphical
