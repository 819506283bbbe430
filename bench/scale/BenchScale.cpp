// BM_ColdStart/Kelvane/1000 against BM_ColdStart/Curl/1000, and BM_WarmStart/Kelvane/1000: the sample game with
// 1,000 bundles added (100 assets of 1,170 bytes each, 117 MB in all), built with kelvane-pack and served by nginx
// on loopback. The launcher runs headless from its "press: start" line to the first line of the game's scene; cold
// from an empty data directory (the download prompt answered at once, every bundle fetched), warm from one holding
// the version (nothing to fetch). Both launcher rows are the time beyond the start sequence's fixed 0.5 s pause
// (the counter with_pause_ms is the whole time). curl --parallel --parallel-max 10 (the launcher's connection
// limit) fetches the same files — the version file, the manifest and every bundle — into an empty directory.
// Frames are paced to 60 a second, so launcher times move in steps of ~17 ms. Counter longest_frame_ms: the
// launcher's longest frame (its work, not the pause to the next frame) over the row's runs, game included.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/Support/ChildProcess.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::Testing::ChildProcess;
using Kelvane::Testing::NginxServer;
using Kelvane::Testing::TempDirectory;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kBundles = 1000;
constexpr int kAssetsPerBundle = 100;
constexpr std::size_t kAssetBytes = 1170;
constexpr int kParallel = 10;  // the launcher's connection limit
constexpr double kPauseSeconds = 0.5;
constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kPackageFolder = "StandaloneLinux64/main";

// The sample game's project with the added bundles' folders, each holding its assets (bytes that do not repeat).
void AddBundles(const fs::path& project) {
    std::string bytes(kAssetBytes, '\0');
    std::uint64_t state = 1;
    for (int bundle = 0; bundle < kBundles; ++bundle) {
        const auto folder = project / "package/Assets/Scale" / std::to_string(bundle);
        fs::create_directories(folder);
        for (int asset = 0; asset < kAssetsPerBundle; ++asset) {
            for (auto& byte : bytes) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                byte = static_cast<char>(state >> 56);
            }
            std::ofstream(folder / (std::to_string(asset) + ".bytes"), std::ios::binary) << bytes;
        }
    }
}

// The package built once and served by nginx for the whole run.
class Site {
public:
    Site() {
        const auto project = _root / "project";
        fs::copy(fs::path(KELVANE_SOURCE_DIR) / "samples/game", project, fs::copy_options::recursive);
        AddBundles(project);
        const auto built = Kelvane::Testing::RunProgram(
            KELVANE_PACK, {"game", project.string(), "--out", Out().string(), "--version", "1.0", "--resources",
                           std::string(KELVANE_SOURCE_DIR) + "/App/Resources"});
        if (built.exitCode != 0) throw std::runtime_error("kelvane-pack game failed: " + built.output);
        fs::remove_all(project);
        _nginx = std::make_unique<NginxServer>(Out() / "server");
        _url = _nginx->Url("");
        if (!_url.empty() && _url.back() == '/') _url.pop_back();
    }

    fs::path Out() const { return _root / "out"; }

    // The URL and file name of everything a cold start fetches: the version file, the manifest, the bundles.
    std::vector<std::pair<std::string, std::string>> PackageFiles() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::directory_iterator(Out() / "server" / kPackageFolder)) {
            const auto name = entry.path().filename().string();
            files.emplace_back(_nginx->Url(std::string(kPackageFolder) + "/" + name), name);
        }
        return files;
    }

    struct Launched {
        double seconds = 0;         // from the start button to the game's scene
        double longestFrameMs = 0;  // the launcher's longest frame of the whole run
    };

    // The launcher is run to its end.
    Launched Launch(const fs::path& data) const {
        ChildProcess launcher(KELVANE_LAUNCHER,
                              {"--headless", "--config",
                               std::string(KELVANE_SOURCE_DIR) + "/samples/game/launcher.json", "--resources",
                               (Out() / "Resources").string(), "--data-dir", data.string(), "--defaultHostServer", _url,
                               "--max-dialogs", "2", "--report-frames"});
        if (!launcher.WaitForLine("press: start")) throw std::runtime_error("the launcher did not start");
        const auto pressed = Clock::now();
        if (!launcher.WaitForLine("Canvas/Greeting: ")) throw std::runtime_error("the game was not entered");
        Launched launched{.seconds = std::chrono::duration<double>(Clock::now() - pressed).count()};
        launcher.Finish();
        // "frames: 312, longest 3.1 ms (frame 57)"
        for (const auto& line : launcher.Lines()) {
            if (line.starts_with("frames: "))
                launched.longestFrameMs = std::stod(line.substr(line.find("longest ") + 8));
        }
        return launched;
    }

private:
    TempDirectory _root{"kelvane-bench-scale"};
    std::unique_ptr<NginxServer> _nginx;
    std::string _url;
};

Site& TheSite() {
    static Site site;
    return site;
}

// The launcher rows: each iteration's time beyond the pause.
void LaunchRow(benchmark::State& state, const fs::path& data, bool cold) {
    double total = 0;
    double longestFrameMs = 0;
    for (auto _ : state) {
        if (cold) {
            fs::remove_all(data);
            fs::create_directories(data);
        }
        Site::Launched launched;
        try {
            launched = TheSite().Launch(data);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        state.SetIterationTime(launched.seconds - kPauseSeconds);
        total += launched.seconds;
        longestFrameMs = std::max(longestFrameMs, launched.longestFrameMs);
    }
    if (state.iterations() == 0) return;
    state.counters["with_pause_ms"] = 1000.0 * total / static_cast<double>(state.iterations());
    state.counters["longest_frame_ms"] = longestFrameMs;
}

void BM_ColdKelvane(benchmark::State& state) {
    TempDirectory data("kelvane-bench-scale-cold");
    LaunchRow(state, data.path(), true);
}

void BM_WarmKelvane(benchmark::State& state) {
    TempDirectory data("kelvane-bench-scale-warm");
    TheSite().Launch(data.path());  // records the version and fills the cache
    LaunchRow(state, data.path(), false);
}

bool RunCurl(const fs::path& config) {
    return Kelvane::Testing::SpawnAndWait({kCurl, "--parallel", "--parallel-max", std::to_string(kParallel), "--silent",
                                           "--no-progress-meter", "--show-error", "--fail", "--config",
                                           config.string()}) == 0;
}

void BM_ColdCurl(benchmark::State& state) {
    TempDirectory work("kelvane-bench-scale-curl");
    const auto target = work / "files";
    const auto config = work / "curlrc";
    {
        std::ofstream out(config);
        for (const auto& [url, name] : TheSite().PackageFiles())
            out << "url = \"" << url << "\"\noutput = \"" << (target / name).string() << "\"\n";
    }
    for (auto _ : state) {
        fs::remove_all(target);
        fs::create_directories(target);
        const auto start = Clock::now();
        if (!RunCurl(config)) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto name = [](const char* row) { return std::string(row) + "/" + std::to_string(kBundles); };
    benchmark::RegisterBenchmark(name("BM_ColdStart/Kelvane").c_str(), BM_ColdKelvane)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark(name("BM_ColdStart/Curl").c_str(), BM_ColdCurl)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark(name("BM_WarmStart/Kelvane").c_str(), BM_WarmKelvane)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    TheSite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
