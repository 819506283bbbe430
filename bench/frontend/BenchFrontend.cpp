// The window's cost under Xvfb (its own, started here), SDL's software renderer, 1280×720:
//   BM_Frame/Bare        a bare SDL loop that clears and presents the window
//   BM_Frame/Download    the graphical front end drawing the download screen as a download changes it (the bar
//                        and percentage every frame, the speed and time left every tenth; GraphicalScreen::Show)
//   BM_DownloadFrames    the same screen drawn every frame while 4 × 64 MiB download from nginx on loopback, the
//                        transport's Update() and the screen in one frame; counter longest_frame_ms
//   BM_Frame/DownloadOverBare  both loops, 200 frames each, alternated in one run: counters bare_frame_ms,
//                        frame_ms and ratio_to_bare
// Goals: ratio_to_bare ≤ 1.5, longest_frame_ms ≤ 16.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/DownloadRate.h"
#include "App/Graphical/GraphicalScreen.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Net/Sha256.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/TempDirectory.h"
#include "tests/Support/XvfbServer.h"

namespace {

using Kelvane::App::Graphical::GraphicalScreen;
using Kelvane::App::Graphical::ScreenModel;
using Kelvane::App::Graphical::Size;

constexpr Size WindowSize{1280, 720};
constexpr std::size_t FileCount = 4;
constexpr std::size_t FileSize = std::size_t{64} << 20;

std::filesystem::path SourceDir() {
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return source ? source : KELVANE_SOURCE_DIR_DEFAULT;
}

// One X server and window for the whole run.
GraphicalScreen& TheScreen() {
    static Kelvane::Testing::XvfbServer xvfb("1600x1000x24");
    static const bool pointed = [] {
        ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        return true;
    }();
    static GraphicalScreen screen({std::filesystem::path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"),
                                   std::nullopt, SourceDir() / "App/Resources", WindowSize});
    (void)pointed;
    return screen;
}

ScreenModel DownloadScreen(float value, const std::string& rate) {
    ScreenModel model;
    model.kind = ScreenModel::Kind::Boot;
    model.version = "v0.1.0.1.0";
    model.downloading = true;
    model.barValue = value;
    model.status = "正在下载文件 2/4 (128.00MB/256.00MB)";
    model.progress = std::to_string(static_cast<int>(value * 100)) + "%";
    model.rate = rate;
    return model;
}

void BM_Bare(benchmark::State& state) {
    SDL_Renderer* renderer = TheScreen().GetWindow().Renderer();
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_PumpEvents();
    }
}

// The download screen as a download changes it: the bar and the percentage every frame, the speed and time
// left every tenth.
ScreenModel DownloadFrame(int frame) {
    const int left = 60 - frame / 10 % 60;
    return DownloadScreen(static_cast<float>(frame % 1000) / 1000.0F,
                          std::to_string(10 + frame / 10 % 5) + ".4 MB/s, " + std::to_string(left) + " s left");
}

void BM_Download(benchmark::State& state) {
    auto& screen = TheScreen();
    int frame = 0;
    for (auto _ : state) {
        screen.Show(DownloadFrame(frame++));
        SDL_PumpEvents();
    }
}

// Time per frame of each loop, measured the same way, for the ratio.
double SecondsPerFrame(const std::function<void()>& frame, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

void BM_Ratio(benchmark::State& state) {
    auto& screen = TheScreen();
    SDL_Renderer* renderer = screen.GetWindow().Renderer();
    int frame = 0;
    double bare = 0;
    double ours = 0;
    for (auto _ : state) {
        bare = SecondsPerFrame(
            [&] {
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderClear(renderer);
                SDL_RenderPresent(renderer);
                SDL_PumpEvents();
            },
            200);
        ours = SecondsPerFrame(
            [&] {
                screen.Show(DownloadFrame(frame++));
                SDL_PumpEvents();
            },
            200);
    }
    state.counters["bare_frame_ms"] = bare * 1e3;
    state.counters["frame_ms"] = ours * 1e3;
    state.counters["ratio_to_bare"] = ours / bare;
}

// The served files, made once.
struct Site {
    Site() {
        std::string bytes(FileSize, '\0');
        std::uint64_t seed = 7;
        for (std::size_t i = 0; i < FileCount; ++i) {
            for (auto& byte : bytes) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                byte = static_cast<char>(seed >> 56);
            }
            root.Write(std::to_string(i) + ".bin", bytes);
            hashes.push_back(Kelvane::Net::Sha256::Hex(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
        }
        nginx = std::make_unique<Kelvane::Testing::NginxServer>(root.path());
    }
    Kelvane::Testing::TempDirectory root{"kelvane-bench-frontend-site"};
    std::vector<std::string> hashes;
    std::unique_ptr<Kelvane::Testing::NginxServer> nginx;
};

void BM_DownloadFrames(benchmark::State& state) {
    static Site site;
    auto& screen = TheScreen();
    std::chrono::nanoseconds longest{0};
    int frames = 0;
    for (auto _ : state) {
        Kelvane::Testing::TempDirectory cache("kelvane-bench-frontend-cache");
        Kelvane::Net::HttpClient client;
        std::vector<std::uint64_t> received(FileCount, 0);
        std::size_t done = 0;
        for (std::size_t i = 0; i < FileCount; ++i) {
            const auto name = std::to_string(i) + ".bin";
            client.Download(
                {.url = site.nginx->Url(name),
                 .target = cache / name,
                 .expectedSize = FileSize,
                 .expectedSha256 = site.hashes[i]},
                [&](Kelvane::Net::FetchResult result) {
                    ++done;
                    if (!result.succeeded) state.SkipWithError(result.error.c_str());
                },
                [&received, i](const Kelvane::Net::FetchProgress& progress) { received[i] = progress.bytesReceived; });
        }
        Kelvane::App::DownloadRate rate;
        while (done < FileCount) {
            const auto start = std::chrono::steady_clock::now();
            client.Update();
            std::uint64_t bytes = 0;
            for (const auto part : received) bytes += part;
            const double seconds = std::chrono::duration<double>(start.time_since_epoch()).count();
            rate.Sample(seconds, static_cast<std::int64_t>(bytes), static_cast<std::int64_t>(FileCount * FileSize));
            screen.Show(DownloadScreen(static_cast<float>(bytes) / (FileCount * FileSize), rate.Text()));
            SDL_PumpEvents();
            const auto took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
            ++frames;
            // The engine's pace: the rest of a 60 Hz frame is free.
            const auto left = std::chrono::microseconds(16'667) - took;
            if (left.count() > 0) std::this_thread::sleep_for(left);
        }
    }
    state.counters["longest_frame_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["frames"] = frames;
}

BENCHMARK(BM_Bare)->Name("BM_Frame/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download)->Name("BM_Frame/Download")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Name("BM_Frame/DownloadOverBare")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
