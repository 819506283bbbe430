#include "App/Graphical/Painter.h"

#include <SDL_image.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/ReadAll.h"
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

// The keyboard's frame around a focused button.
int FocusRing(const ButtonItem& button) { return std::max(2, button.rect.h / 20); }

}  // namespace

Painter::Painter(SDL_Renderer* renderer, FontFile font, const std::filesystem::path& resources)
    : _renderer(renderer), _format(SDL_GetWindowPixelFormat(SDL_RenderGetWindow(renderer))), _font(std::move(font)) {
    if (_format == SDL_PIXELFORMAT_UNKNOWN) _format = SDL_PIXELFORMAT_ARGB8888;
    SDL_RendererInfo info{};
    _drawsInPlace = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    try {
        _fontBytes = Zeltra::ReadAll(_font.path);
    } catch (const std::exception& error) {
        throw IOException("Cannot read the font '" + _font.path.string() + "': " + MessageOf(error) +
                          "; name another font file with --font.");
    }
    if (TTF_Init() != 0) {  // counted: each painter has its own start and end
        throw InvalidOperationException(std::string("Cannot start the font renderer: ") + TTF_GetError());
    }
    FontAt(20);  // a font that cannot be opened is said now, not at the first text
    _background = LoadImage(resources / "Images" / "LoadingBackground.png");
    _logo = LoadImage(resources / "Images" / "Logo.png");
}

Painter::~Painter() {
    for (auto& [key, text] : _texts) SDL_DestroyTexture(text.texture);
    for (auto& [pixels, font] : _fonts) TTF_CloseFont(font);
    if (_backdrop) SDL_DestroyTexture(_backdrop);
    if (_kept) SDL_DestroyTexture(_kept);
    SDL_FreeSurface(_background.surface);
    SDL_FreeSurface(_logo.surface);
    TTF_Quit();
}

Painter::Image Painter::LoadImage(const std::filesystem::path& file) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    SDL_Surface* surface = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    SDL_FreeSurface(loaded);
    if (surface == nullptr) {
        Zeltra::Log::Warning("The loading screen image '" + file.string() + "' cannot be shown (" + IMG_GetError() +
                             "); a plain colour is drawn instead. Put a PNG file there to restyle the screen.");
        return {};
    }
    return Image{surface, Size{surface->w, surface->h}};
}

TTF_Font* Painter::FontAt(int pixels) {
    pixels = std::max(pixels, 4);
    if (const auto found = _fonts.find(pixels); found != _fonts.end()) return found->second;
    SDL_RWops* bytes = SDL_RWFromConstMem(_fontBytes.data(), static_cast<int>(_fontBytes.size()));
    TTF_Font* font = bytes ? TTF_OpenFontIndexRW(bytes, 1, pixels, _font.index) : nullptr;
    if (font == nullptr) {
        throw IOException("Cannot open the font '" + _font.path.string() + "': " + TTF_GetError() +
                          "; name another font file with --font.");
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    _fonts.emplace(pixels, font);
    return font;
}

int Painter::Width(const std::string& utf8, int pixels) {
    if (utf8.empty()) return 0;
    const auto [found, added] = _widths.try_emplace({pixels, utf8}, 0);
    if (!added) return found->second;
    int h = 0;
    if (TTF_SizeUTF8(FontAt(pixels), utf8.c_str(), &found->second, &h) != 0) found->second = 0;
    return found->second;
}

int Painter::LineHeight(int pixels) { return TTF_FontLineSkip(FontAt(pixels)); }

void Painter::Draw(const ScreenLayout& layout, const ButtonId* hovered, const ButtonId* pressed) {
    ++_frame;
    std::vector<DrawnItem> items;
    for (const auto& item : layout.items) {
        const auto* button = std::get_if<ButtonItem>(&item);
        items.push_back(
            {item, button && hovered && *hovered == button->id, button && pressed && *pressed == button->id});
    }
    Size window;
    SDL_GetRendererOutputSize(_renderer, &window.w, &window.h);
    if (_drawsInPlace || KeepFrame(window)) {
        DrawChanged(std::move(items), window);
    } else {
        DrawItems(items);  // a renderer without target textures draws every frame whole
    }
    DropUnusedText();
}

// Draws the area that changed since the last frame into the kept pixels, then shows them.
void Painter::DrawChanged(std::vector<DrawnItem> items, Size window) {
    if (_keptSize.w != window.w || _keptSize.h != window.h) _keptItems.clear();
    _keptSize = window;
    const auto changed = _keptItems.empty() ? std::optional<Rect>(Rect{0, 0, window.w, window.h})
                                            : ChangedArea(_keptItems, items, window,
                                                          [this](const DrawItem& item) { return Bounds(item); });
    if (changed) {
        if (!_drawsInPlace) SDL_SetRenderTarget(_renderer, _kept);
        const auto clip = ToSdl(*changed);
        SDL_RenderSetClipRect(_renderer, &clip);
        DrawItems(items);
        SDL_RenderSetClipRect(_renderer, nullptr);
        if (!_drawsInPlace) SDL_SetRenderTarget(_renderer, nullptr);
    }
    if (!_drawsInPlace) SDL_RenderCopy(_renderer, _kept, nullptr, nullptr);
    _keptItems = std::move(items);
}

// A texture of the window's size for the kept frame (made again, and drawn whole, when the size changes).
bool Painter::KeepFrame(Size window) {
    if (_kept && _keptSize.w == window.w && _keptSize.h == window.h) return true;
    if (_kept) SDL_DestroyTexture(_kept);
    _keptItems.clear();
    _kept = SDL_RenderTargetSupported(_renderer) == SDL_TRUE
                ? SDL_CreateTexture(_renderer, _format, SDL_TEXTUREACCESS_TARGET, window.w, window.h)
                : nullptr;
    if (_kept) SDL_SetTextureBlendMode(_kept, SDL_BLENDMODE_NONE);
    return _kept != nullptr;
}

void Painter::DrawItems(const std::vector<DrawnItem>& items) {
    std::vector<ImageItem> images;
    for (const auto& drawn : items) {
        if (const auto* image = std::get_if<ImageItem>(&drawn.item)) images.push_back(*image);
    }
    DrawBackdrop(images);
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    for (const auto& drawn : items) {
        if (const auto* fill = std::get_if<FillItem>(&drawn.item)) {
            Fill(fill->rect, fill->color);
        } else if (const auto* text = std::get_if<TextItem>(&drawn.item)) {
            DrawText(*text);
        } else if (const auto* button = std::get_if<ButtonItem>(&drawn.item)) {
            DrawButton(*button, drawn.hovered, drawn.pressed);
        }
    }
}

Rect Painter::Bounds(const DrawItem& item) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
        const auto& cached = TextTexture(*text);
        return Rect{text->x, text->y, cached.size.w, cached.size.h};
    }
    if (const auto* button = std::get_if<ButtonItem>(&item)) {
        const int ring = FocusRing(*button);
        return Rect{button->rect.x - ring, button->rect.y - ring, button->rect.w + 2 * ring, button->rect.h + 2 * ring};
    }
    if (const auto* fill = std::get_if<FillItem>(&item)) return fill->rect;
    return std::get<ImageItem>(item).rect;
}

void Painter::DrawBackdrop(const std::vector<ImageItem>& images) {
    if (images.empty()) return;
    if (_backdrop == nullptr || images != _backdropImages) {
        if (_backdrop) SDL_DestroyTexture(_backdrop);
        _backdrop = nullptr;
        SDL_Surface* composed = ComposeBackdrop(images);
        SDL_Surface* converted = composed ? SDL_ConvertSurfaceFormat(composed, _format, 0) : nullptr;
        SDL_FreeSurface(composed);
        if (converted == nullptr) return;
        _backdrop = SDL_CreateTextureFromSurface(_renderer, converted);
        SDL_FreeSurface(converted);
        if (_backdrop == nullptr) return;
        SDL_SetTextureBlendMode(_backdrop, SDL_BLENDMODE_NONE);
        _backdropImages = images;
    }
    const auto target = ToSdl(images.front().rect);
    SDL_RenderCopy(_renderer, _backdrop, nullptr, &target);
}

// The images drawn in order onto the first one's area: the background cut to cover it, the others over it.
SDL_Surface* Painter::ComposeBackdrop(const std::vector<ImageItem>& images) const {
    const Rect area = images.front().rect;
    SDL_Surface* composed = SDL_CreateRGBSurfaceWithFormat(0, area.w, area.h, 32, SDL_PIXELFORMAT_RGBA32);
    if (composed == nullptr) return nullptr;
    SDL_FillRect(composed, nullptr, SDL_MapRGBA(composed->format, Backdrop.r, Backdrop.g, Backdrop.b, 255));
    for (const auto& item : images) {
        const bool background = item.which == ImageItem::Which::Background;
        const auto& image = background ? _background : _logo;
        if (image.surface == nullptr || item.rect.w <= 0 || item.rect.h <= 0) continue;
        const SDL_Rect from =
            background ? CoverSource(image.size, item.rect) : SDL_Rect{0, 0, image.size.w, image.size.h};
        SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, item.rect.w, item.rect.h, 32, SDL_PIXELFORMAT_RGBA32);
        if (scaled != nullptr && SDL_SoftStretchLinear(image.surface, &from, scaled, nullptr) == 0) {
            SDL_SetSurfaceBlendMode(scaled, background ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_Rect at{item.rect.x - area.x, item.rect.y - area.y, item.rect.w, item.rect.h};
            SDL_BlitSurface(scaled, nullptr, composed, &at);
        }
        SDL_FreeSurface(scaled);
    }
    return composed;
}

Painter::CachedText& Painter::TextTexture(const TextItem& text) {
    auto& cached = _texts[TextKey{text.pixels, Packed(text.color), text.text}];
    cached.lastFrame = _frame;
    if (cached.texture != nullptr || text.text.empty()) return cached;
    const SDL_Color color{text.color.r, text.color.g, text.color.b, text.color.a};
    SDL_Surface* surface = TTF_RenderUTF8_Blended(FontAt(text.pixels), text.text.c_str(), color);
    if (surface == nullptr) return cached;
    cached.texture = SDL_CreateTextureFromSurface(_renderer, surface);
    cached.size = Size{surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (cached.texture) SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
    return cached;
}

void Painter::DrawText(const TextItem& text) {
    const auto& cached = TextTexture(text);
    if (cached.texture == nullptr) return;
    const SDL_Rect target{text.x, text.y, cached.size.w, cached.size.h};
    SDL_RenderCopy(_renderer, cached.texture, nullptr, &target);
}

void Painter::DrawButton(const ButtonItem& button, bool hovered, bool pressed) {
    const Color face = !button.enabled ? Palette::ButtonDisabled
                       : pressed       ? Palette::ButtonPressed
                       : hovered       ? Palette::ButtonHover
                                       : Palette::Button;
    if (button.focused && button.enabled) {
        const int ring = FocusRing(button);
        Fill(Rect{button.rect.x - ring, button.rect.y - ring, button.rect.w + 2 * ring, button.rect.h + 2 * ring},
             Palette::Focus);
    }
    Fill(button.rect, face);
    const int w = Width(button.caption, button.pixels);
    const int h = LineHeight(button.pixels);
    DrawText(TextItem{button.caption, button.pixels, button.enabled ? Palette::Text : Palette::Muted,
                      button.rect.x + (button.rect.w - w) / 2, button.rect.y + (button.rect.h - h) / 2});
}

void Painter::Fill(const Rect& rect, Color color) {
    SDL_SetRenderDrawColor(_renderer, color.r, color.g, color.b, color.a);
    const auto sdl = ToSdl(rect);
    SDL_RenderFillRect(_renderer, &sdl);
}

void Painter::DropUnusedText() {
    if (_frame % KeepTextFrames != 0) return;
    _widths.clear();  // measured again as they are needed
    std::erase_if(_texts, [this](auto& entry) {
        if (_frame - entry.second.lastFrame < KeepTextFrames) return false;
        SDL_DestroyTexture(entry.second.texture);
        return true;
    });
}

}  // namespace Kelvane::App::Graphical
