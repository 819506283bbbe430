// Each of the five screens drawn in a real window under Xvfb at two sizes and compared with its reference picture
// in References/: a pixel counts as changed when a colour channel moves by more than a shade of antialiasing,
// and a few such pixels are allowed for font hinting; a moved or resized element is many. A failure writes the
// picture drawn and a diff (changed pixels red over the reference, greyed) to output/ beside the test.
// KELVANE_UPDATE_REFERENCES=1 writes the references instead (and skips the comparison).

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Graphical/GraphicalScreen.h"
#include "tests/Graphical/GraphicalFixture.h"
#include "tests/Graphical/Screens.h"
#include "tests/Support/ReadFile.h"

namespace GraphicalTest {
namespace {

using Kelvane::App::Graphical::GraphicalScreen;
using Kelvane::App::Graphical::ScreenModel;
using Kelvane::App::Graphical::Screenshots;
using Kelvane::App::Graphical::Size;

constexpr int ChannelTolerance = 64;
constexpr double AllowedChangedShare = 0.0005;

struct Surface {
    explicit Surface(SDL_Surface* s) : surface(s) {}
    ~Surface() { SDL_FreeSurface(surface); }
    Surface(Surface&& other) noexcept : surface(std::exchange(other.surface, nullptr)) {}
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    SDL_Surface* surface;
};

const std::uint8_t* Pixel(SDL_Surface* surface, int x, int y) {
    return static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 3;
}

// The changed pixels; `diff` gets them red over the greyed reference.
long Compare(SDL_Surface* drawn, SDL_Surface* reference, SDL_Surface* diff) {
    long changed = 0;
    for (int y = 0; y < drawn->h; ++y) {
        for (int x = 0; x < drawn->w; ++x) {
            const auto* a = Pixel(drawn, x, y);
            const auto* b = Pixel(reference, x, y);
            const int delta = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
            auto* out = static_cast<std::uint8_t*>(diff->pixels) + y * diff->pitch + x * 3;
            const auto grey = static_cast<std::uint8_t>((b[0] + b[1] + b[2]) / 6);
            const bool isChanged = delta > ChannelTolerance;
            changed += isChanged ? 1 : 0;
            out[0] = isChanged ? 255 : grey;
            out[1] = isChanged ? 0 : grey;
            out[2] = isChanged ? 0 : grey;
        }
    }
    return changed;
}

class ScreenImageTest : public GraphicalFixture {};

TEST_F(ScreenImageTest, EachScreenMatchesItsReferenceAtTwoSizes) {
    const auto references = SourceDir() / "tests/Graphical/References";
    const std::filesystem::path output = KELVANE_TEST_OUTPUT;
    std::filesystem::create_directories(output);
    const bool update = std::getenv("KELVANE_UPDATE_REFERENCES") != nullptr;
    for (const auto size : {Size{1280, 720}, Size{640, 360}}) {
        GraphicalScreen screen({FontPath, std::nullopt, resources->path(), size});
        for (const auto& [name, model] : PlayerScreens()) {
            const std::string file = name + "-" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
            SCOPED_TRACE(file);
            screen.Show(model, nullptr, nullptr, false);
            const Surface drawn(Screenshots::Capture(screen.GetWindow().Renderer()));
            SDL_RenderPresent(screen.GetWindow().Renderer());
            ASSERT_NE(drawn.surface, nullptr) << SDL_GetError();
            ASSERT_EQ(drawn.surface->w, size.w);
            ASSERT_EQ(drawn.surface->h, size.h);
            if (update) {
                ASSERT_EQ(IMG_SavePNG(drawn.surface, (references / file).c_str()), 0) << IMG_GetError();
                continue;
            }
            SDL_Surface* loaded = IMG_Load((references / file).c_str());
            ASSERT_NE(loaded, nullptr) << "no reference " << file << " (KELVANE_UPDATE_REFERENCES=1 writes it)";
            const Surface reference(SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0));
            SDL_FreeSurface(loaded);
            ASSERT_EQ(reference.surface->w, size.w);
            ASSERT_EQ(reference.surface->h, size.h);
            const Surface diff(SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, 24, SDL_PIXELFORMAT_RGB24));
            const long changed = Compare(drawn.surface, reference.surface, diff.surface);
            const long allowed = static_cast<long>(AllowedChangedShare * size.w * size.h);
            if (changed > allowed) {
                IMG_SavePNG(drawn.surface, (output / file).c_str());
                IMG_SavePNG(diff.surface, (output / ("diff-" + file)).c_str());
            }
            EXPECT_LE(changed, allowed) << "pixels changed; the picture drawn and the diff are in " << output;
        }
    }
    if (update) GTEST_SKIP() << "references written to " << references;
}

Surface Drawn(GraphicalScreen& screen, const ScreenModel& model) {
    screen.Show(model, nullptr, nullptr, false);
    Surface drawn(Screenshots::Capture(screen.GetWindow().Renderer()));
    SDL_RenderPresent(screen.GetWindow().Renderer());
    return drawn;
}

// A frame drawn over the one before it, only where they differ, is the picture drawn afresh: as things grow,
// shrink (what was there is cleared), move, and as a dialog goes.
TEST_F(ScreenImageTest, DrawingOnlyWhatChangedGivesTheWholePicture) {
    const auto screens = PlayerScreens();
    auto earlier = screens[2].model;  // the download, earlier on
    earlier.barValue = 0.2F;
    earlier.progress = "20%";
    earlier.rate = "1.1 MB/s, 59 s left";
    auto barOnly = screens[2].model;  // the bar alone goes back
    barOnly.barValue = 0.2F;
    auto otherChoice = screens[4].model;
    otherChoice.selectedItem = 0;
    otherChoice.items[3].text = "Your pick: 5";
    const std::vector<std::pair<ScreenModel, ScreenModel>> steps{{earlier, screens[2].model},
                                                                 {screens[2].model, earlier},
                                                                 {screens[2].model, barOnly},
                                                                 {otherChoice, screens[4].model},
                                                                 {screens[1].model, screens[0].model}};
    // The software renderer draws in the window's pixels; others keep the frame in a texture (OpenGL here, where
    // Mesa's software driver is installed; not under the thread sanitizer, which cannot follow the locks of the
    // driver's code generator).
#if defined(__SANITIZE_THREAD__)
    const std::vector<const char*> drivers{"software"};
#else
    const std::vector<const char*> drivers{"software", "opengl"};
#endif
    for (const char* driver : drivers) {
        ::setenv("SDL_RENDER_DRIVER", driver, 1);
        SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        SDL_Renderer* renderer = probe ? SDL_CreateRenderer(probe, -1, 0) : nullptr;
        SDL_RendererInfo info{};
        const bool available =
            renderer && SDL_GetRendererInfo(renderer, &info) == 0 && std::string(info.name) == driver;
        if (renderer) SDL_DestroyRenderer(renderer);
        if (probe) SDL_DestroyWindow(probe);
        if (!available) continue;
        SCOPED_TRACE(driver);
        for (const auto& [before, after] : steps) {
            GraphicalScreen stepped({FontPath, std::nullopt, resources->path(), Size{640, 360}});
            Drawn(stepped, before);
            const auto overdrawn = Drawn(stepped, after);
            GraphicalScreen fresh({FontPath, std::nullopt, resources->path(), Size{640, 360}});
            const auto whole = Drawn(fresh, after);
            ASSERT_NE(overdrawn.surface, nullptr);
            ASSERT_NE(whole.surface, nullptr);
            const Surface diff(SDL_CreateRGBSurfaceWithFormat(0, 640, 360, 24, SDL_PIXELFORMAT_RGB24));
            long changed = 0;
            for (int y = 0; y < 360; ++y) {
                changed +=
                    std::memcmp(Pixel(overdrawn.surface, 0, y), Pixel(whole.surface, 0, y), 640 * 3) != 0 ? 1 : 0;
            }
            EXPECT_EQ(changed, 0) << "rows that differ after " << after.Slug();
        }
    }
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
}

// The screen taken for --screenshot-dir is the picture drawn, numbered and named after the screen, with its texts
// and buttons beside it; the same screen again is not taken twice.
TEST_F(ScreenImageTest, ScreenshotsTakeEachDistinctScreenOnce) {
    Kelvane::Testing::TempDirectory shots("kelvane-screenshots");
    GraphicalScreen screen({FontPath, shots.path(), resources->path(), Size{640, 360}});
    const auto screens = PlayerScreens();
    screen.Show(screens[0].model);
    screen.Show(screens[0].model);
    screen.Show(screens[1].model);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(shots.path())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"001-start.png", "001-start.txt", "002-dialog.png", "002-dialog.txt"}));
    SDL_Surface* picture = IMG_Load((shots / "002-dialog.png").c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, 640);
    SDL_FreeSurface(picture);
    const auto text = Kelvane::Testing::ReadText(shots / "002-dialog.txt");
    EXPECT_NE(text.find("screen: dialog\n"), std::string::npos) << text;
    EXPECT_NE(text.find("text: 提示\n"), std::string::npos) << text;
    EXPECT_NE(text.find("button: 下载 "), std::string::npos) << text;
    EXPECT_NE(text.find("button: Cancel "), std::string::npos) << text;
}

}  // namespace
}  // namespace GraphicalTest
