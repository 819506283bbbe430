// BM_Launch/Warm against BM_Launch/Cold: kelvane-launcher run headless against the sample package served by
// kelvane-cdn on loopback, timed from its "press: start" line to the first line of the game's scene (the game
// sets its greeting as its entry point runs). Warm starts from a data directory that holds the current version
// (nothing to download), cold from an empty one (the prompt, answered at once, and the download). The start
// sequence holds a fixed 0.5 s pause after the manifest update; the counter beyond_pause_ms is the time beyond
// it (goal for warm: at most 100 ms). Frames are paced to 60 a second, so times move in steps of ~17 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/Support/ChildProcess.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::Testing::ChildProcess;
using Kelvane::Testing::TempDirectory;
using Clock = std::chrono::steady_clock;

constexpr double kPauseSeconds = 0.5;

// The sample package built and served once for the whole run.
class Site {
public:
    Site() {
        const auto built = Kelvane::Testing::RunProgram(std::string(KELVANE_SOURCE_DIR) + "/samples/game/build",
                                                        {"--pack", KELVANE_PACK, "--out", Out().string()});
        if (built.exitCode != 0) throw std::runtime_error("samples/game/build failed: " + built.output);
        _cdn = std::make_unique<ChildProcess>(
            KELVANE_CDN, std::vector<std::string>{"--root", (Out() / "server").string(), "--port", "0", "--quiet"});
        if (!_cdn->WaitForLine("http://")) throw std::runtime_error("kelvane-cdn did not start");
        _url = _cdn->Lines().front();
    }

    std::filesystem::path Out() const { return _root / "sample"; }

    // Seconds from the start button to the game's entry point; the launcher is run to its end.
    double Launch(const std::filesystem::path& data) const {
        ChildProcess launcher(KELVANE_LAUNCHER, {"--headless", "--config",
                                                 std::string(KELVANE_SOURCE_DIR) + "/samples/game/launcher.json",
                                                 "--resources", (Out() / "Resources").string(), "--data-dir",
                                                 data.string(), "--defaultHostServer", _url, "--max-dialogs", "2"});
        if (!launcher.WaitForLine("press: start")) throw std::runtime_error("the launcher did not start");
        const auto pressed = Clock::now();
        if (!launcher.WaitForLine("Canvas/Greeting: ")) throw std::runtime_error("the game was not entered");
        const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
        launcher.Finish();
        return seconds;
    }

private:
    TempDirectory _root{"kelvane-bench-launch"};
    std::unique_ptr<ChildProcess> _cdn;
    std::string _url;
};

Site& TheSite() {
    static Site site;
    return site;
}

void Report(benchmark::State& state, double totalSeconds) {
    const double mean = totalSeconds / static_cast<double>(state.iterations());
    state.counters["beyond_pause_ms"] = (mean - kPauseSeconds) * 1000.0;
}

void BM_LaunchWarm(benchmark::State& state) {
    TempDirectory data("kelvane-bench-warm");
    TheSite().Launch(data.path());  // records the version and fills the cache
    double total = 0;
    for (auto _ : state) {
        const double seconds = TheSite().Launch(data.path());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    Report(state, total);
}

void BM_LaunchCold(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        TempDirectory data("kelvane-bench-cold");
        const double seconds = TheSite().Launch(data.path());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    Report(state, total);
}

BENCHMARK(BM_LaunchWarm)->Name("BM_Launch/Warm")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LaunchCold)->Name("BM_Launch/Cold")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
