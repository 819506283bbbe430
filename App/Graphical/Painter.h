#pragma once
// Draws a ScreenLayout with an SDL renderer: the built-in images (Images/LoadingBackground.png and
// Images/Logo.png of the resources; a plain colour when one is missing), text in the font at each pixel size,
// and buttons in their state. Text textures are kept while they are drawn, the images are composed once into an
// opaque backdrop for the window's size, and only the area where something changed since the last frame is drawn
// again (ChangedArea): in the window's own pixels with the software renderer (they stay between frames), else
// in a texture kept between frames and copied to the window whole.

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "App/Graphical/ChangedArea.h"
#include "App/Graphical/FontFile.h"
#include "App/Graphical/ScreenLayout.h"

namespace Kelvane::App::Graphical {

class Painter final : public TextMetrics {
public:
    Painter(SDL_Renderer* renderer, FontFile font, const std::filesystem::path& resources);
    ~Painter() override;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    int Width(const std::string& utf8, int pixels) override;
    int LineHeight(int pixels) override;
    Size LogoSize() const noexcept { return _logo.size; }

    // Draws the layout; `hovered` and `pressed` are the pointer's buttons (nullptr: none).
    void Draw(const ScreenLayout& layout, const ButtonId* hovered, const ButtonId* pressed);

private:
    struct Image {
        SDL_Surface* surface = nullptr;  // RGBA32, as loaded
        Size size;
    };
    struct CachedText {
        SDL_Texture* texture = nullptr;
        Size size;
        std::uint64_t lastFrame = 0;
    };
    using TextKey = std::tuple<int, std::uint32_t, std::string>;

    static Image LoadImage(const std::filesystem::path& file);
    bool KeepFrame(Size window);
    void DrawChanged(std::vector<DrawnItem> items, Size window);
    void DrawItems(const std::vector<DrawnItem>& items);
    Rect Bounds(const DrawItem& item);
    CachedText& TextTexture(const TextItem& text);
    void DrawBackdrop(const std::vector<ImageItem>& images);
    SDL_Surface* ComposeBackdrop(const std::vector<ImageItem>& images) const;
    TTF_Font* FontAt(int pixels);
    void DrawText(const TextItem& text);
    void DrawButton(const ButtonItem& button, bool hovered, bool pressed);
    void Fill(const Rect& rect, Color color);
    void DropUnusedText();

    SDL_Renderer* _renderer;
    std::uint32_t _format;  // the window's pixel format: copies between textures of it are plain
    FontFile _font;
    std::vector<std::uint8_t> _fontBytes;  // the font file, read once (FreeType reads glyphs as they are drawn)
    std::map<int, TTF_Font*> _fonts;
    std::map<TextKey, CachedText> _texts;
    std::map<std::pair<int, std::string>, int> _widths;  // measured this frame or the last few
    Image _background;
    Image _logo;
    std::vector<ImageItem> _backdropImages;  // what _backdrop shows
    SDL_Texture* _backdrop = nullptr;
    bool _drawsInPlace = false;         // the renderer's window keeps its pixels between frames
    SDL_Texture* _kept = nullptr;       // else the last frame drawn
    Size _keptSize;                     // the window's size when the kept pixels were drawn
    std::vector<DrawnItem> _keptItems;  // what they show
    std::uint64_t _frame = 0;
};

}  // namespace Kelvane::App::Graphical
