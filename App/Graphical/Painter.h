#pragma once
// Draws a ScreenLayout with an SDL renderer: the built-in images (Images/LoadingBackground.png and
// Images/Logo.png of the resources; a plain colour when one is missing), text in the font at each pixel size,
// and buttons in their state. Text textures are kept while they are drawn, and each image is scaled once for the
// size it is drawn at (the background as an opaque copy), so an unchanged screen costs a few plain copies a
// frame.

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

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
        bool opaque = false;
        SDL_Texture* sized = nullptr;  // `from` of the surface scaled to `to`
        SDL_Rect from{};
        Size to;
    };
    struct CachedText {
        SDL_Texture* texture = nullptr;
        Size size;
        std::uint64_t lastFrame = 0;
    };
    using TextKey = std::tuple<int, std::uint32_t, std::string>;

    static Image LoadImage(const std::filesystem::path& file, bool opaque);
    SDL_Texture* Sized(Image& image, const SDL_Rect& from, Size to);
    static void Free(Image& image);
    TTF_Font* FontAt(int pixels);
    void DrawImage(const ImageItem& item);
    void DrawText(const std::string& text, int pixels, Color color, int x, int y);
    void DrawButton(const ButtonItem& button, bool hovered, bool pressed);
    void Fill(const Rect& rect, Color color);
    void DropUnusedText();

    SDL_Renderer* _renderer;
    FontFile _font;
    std::map<int, TTF_Font*> _fonts;
    std::map<TextKey, CachedText> _texts;
    Image _background;
    Image _logo;
    std::uint64_t _frame = 0;
};

}  // namespace Kelvane::App::Graphical
