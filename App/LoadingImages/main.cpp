// kelvane-loading-images OUT_DIR: draws the loading screen's sample images, LoadingBackground.png (a night-blue
// gradient with a soft glow and faint diagonal bands) and Logo.png (a diamond emblem beside the word "KELVANE" in
// the window's font), for App/Resources/Images. A studio replaces these files with its own.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "App/Graphical/FontFile.h"

namespace {

struct Rgba {
    double r, g, b, a;
};

Rgba Mix(Rgba x, Rgba y, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

void Put(SDL_Surface* surface, int x, int y, Rgba c) {
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
    auto* pixel = reinterpret_cast<std::uint32_t*>(row) + x;
    *pixel = SDL_MapRGBA(surface->format, static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                         static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.a));
}

bool Save(SDL_Surface* surface, const std::filesystem::path& file) {
    const bool saved = IMG_SavePNG(surface, file.c_str()) == 0;
    if (!saved) std::cerr << "kelvane-loading-images: cannot write " << file << ": " << IMG_GetError() << "\n";
    SDL_FreeSurface(surface);
    return saved;
}

SDL_Surface* Background() {
    constexpr int W = 1280;
    constexpr int H = 720;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGBA32);
    const Rgba top{12, 16, 38, 255};
    const Rgba bottom{36, 20, 58, 255};
    const Rgba glow{70, 110, 190, 255};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            Rgba c = Mix(top, bottom, static_cast<double>(y) / H);
            const double dx = (x - W * 0.5) / (W * 0.45);
            const double dy = (y - H * 0.36) / (H * 0.5);
            c = Mix(c, glow, 0.45 * std::exp(-2.2 * (dx * dx + dy * dy)));
            const double band = std::sin((x + y * 0.6) / 90.0);
            c = Mix(c, Rgba{255, 255, 255, 255}, band > 0.97 ? 0.025 : 0.0);
            // Quantised to even steps, so the file stays small.
            c.r = std::floor(c.r / 2) * 2;
            c.g = std::floor(c.g / 2) * 2;
            c.b = std::floor(c.b / 2) * 2;
            Put(surface, x, y, c);
        }
    }
    return surface;
}

// Coverage of a diamond of half-diagonal `radius` at distance (|dx|+|dy|) from its centre, antialiased.
double Diamond(double dx, double dy, double radius) {
    return std::clamp(radius - (std::abs(dx) + std::abs(dy)) + 0.5, 0.0, 1.0);
}

SDL_Surface* Logo(const Kelvane::App::Graphical::FontFile& fontFile) {
    constexpr int W = 640;
    constexpr int H = 220;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 0, 0, 0, 0));
    const double cx = 110;
    const double cy = H / 2.0;
    const Rgba outer{120, 200, 255, 255};
    const Rgba inner{255, 214, 102, 255};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < 220; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            const double ring = Diamond(dx, dy, 96) - Diamond(dx, dy, 80);
            const double core = Diamond(dx, dy, 56);
            const double alpha = std::max(ring, core);
            if (alpha <= 0) continue;
            Rgba c = core > 0 ? Mix(inner, Rgba{255, 160, 80, 255}, (dy + 56) / 112) : outer;
            c.a = 255 * alpha;
            Put(surface, x, y, c);
        }
    }
    TTF_Init();
    if (TTF_Font* font = TTF_OpenFontIndex(fontFile.path.c_str(), 96, fontFile.index)) {
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
        if (SDL_Surface* word = TTF_RenderUTF8_Blended(font, "KELVANE", SDL_Color{240, 244, 255, 255})) {
            SDL_Rect at{236, (H - word->h) / 2, word->w, word->h};
            SDL_SetSurfaceBlendMode(word, SDL_BLENDMODE_BLEND);
            SDL_BlitSurface(word, nullptr, surface, &at);
            SDL_FreeSurface(word);
        }
        TTF_CloseFont(font);
    }
    TTF_Quit();
    return surface;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelvane-loading-images OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    try {
        const auto font = Kelvane::App::Graphical::FontFile::Find(std::nullopt);
        const bool saved = Save(Background(), out / "LoadingBackground.png") && Save(Logo(font), out / "Logo.png");
        return saved ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "kelvane-loading-images: " << error.what() << "\n";
        return 1;
    }
}
