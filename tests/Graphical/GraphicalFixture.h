#pragma once
// The window's tests: one Xvfb for the suite, SDL pointed at it with the software renderer (the same pixels on
// every machine), the font pinned to the one scripts/packages.txt installs, and the built-in resources with a
// small flat background (so reference pictures stay small) beside the shipped logo.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/Support/TempDirectory.h"
#include "tests/Support/XvfbServer.h"

namespace GraphicalTest {

inline std::filesystem::path SourceDir() {
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".");
}

constexpr const char* FontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

class GraphicalFixture : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(Kelvane::Testing::XvfbServer::Available()) << "Xvfb is missing: apt-get install xvfb";
        ASSERT_TRUE(std::filesystem::exists(FontPath)) << "the font is missing: apt-get install fonts-wqy-microhei";
        xvfb = std::make_unique<Kelvane::Testing::XvfbServer>();
        ::setenv("DISPLAY", xvfb->Display().c_str(), 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        ::unsetenv("KELVANE_SCALE");
        ::unsetenv("GDK_SCALE");
        resources = std::make_unique<Kelvane::Testing::TempDirectory>("kelvane-graphical-resources");
        WriteResources(resources->path());
    }
    static void TearDownTestSuite() {
        ::unsetenv("DISPLAY");
        xvfb.reset();
        resources.reset();
    }

    // The shipped resources, the background replaced by 16×9 blocks of two colours.
    static void WriteResources(const std::filesystem::path& root) {
        std::filesystem::copy(SourceDir() / "App/Resources", root, std::filesystem::copy_options::recursive);
        SDL_Surface* background = SDL_CreateRGBSurfaceWithFormat(0, 16, 9, 32, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool dark = (x + y) % 2 == 0;
                const SDL_Rect cell{x, y, 1, 1};
                SDL_FillRect(background, &cell,
                             SDL_MapRGBA(background->format, dark ? 20 : 30, dark ? 26 : 36, dark ? 52 : 70, 255));
            }
        }
        IMG_SavePNG(background, (root / "Images" / "LoadingBackground.png").c_str());
        SDL_FreeSurface(background);
    }

    static std::unique_ptr<Kelvane::Testing::XvfbServer> xvfb;
    static std::unique_ptr<Kelvane::Testing::TempDirectory> resources;
};

inline std::unique_ptr<Kelvane::Testing::XvfbServer> GraphicalFixture::xvfb;
inline std::unique_ptr<Kelvane::Testing::TempDirectory> GraphicalFixture::resources;

}  // namespace GraphicalTest
