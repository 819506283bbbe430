// BM_PrefsSave/Kelvane/N against BM_PrefsSave/FullWrite/N, for preferences of N keys: the first times Save() alone,
// the main thread's part (the checks of the file, a copy of the values, handing the write to the executor; the
// write itself is waited for outside the timing), the second Save() and Flush(), the whole crash-safe write (JSON
// text, temporary file, sync, rename, directory sync), which is what Save() cost the main thread before it wrote in
// the background. Their ratio is the share of a save that is still on the frame.

#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Zeltra::PlayerPrefs;

// Keys like the launcher's own (a recorded version per package) with short values.
void FillPreferences(benchmark::State& state, const Kelvane::Testing::TempDirectory& directory) {
    PlayerPrefs::SetFile(directory.path() / "PlayerPrefs.json");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        PlayerPrefs::SetString("GAME_VERSION_package" + std::to_string(i), "1.0." + std::to_string(i));
    }
}

void BM_PrefsSave_Kelvane(benchmark::State& state) {
    const Kelvane::Testing::TempDirectory directory("kelvane-bench-prefs");
    FillPreferences(state, directory);
    for (auto _ : state) {
        if (!PlayerPrefs::Save()) {
            state.SkipWithError("the save was refused");
            break;
        }
        state.PauseTiming();
        if (!PlayerPrefs::Flush()) {
            state.SkipWithError("the write failed");
            break;
        }
        state.ResumeTiming();
    }
}
// A fixed count: the untimed write of every iteration would otherwise run until the timed part fills the minimum time.
BENCHMARK(BM_PrefsSave_Kelvane)
    ->Name("BM_PrefsSave/Kelvane")
    ->Arg(20)
    ->Arg(2000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_PrefsSave_FullWrite(benchmark::State& state) {
    const Kelvane::Testing::TempDirectory directory("kelvane-bench-prefs");
    FillPreferences(state, directory);
    for (auto _ : state) {
        if (!PlayerPrefs::Save() || !PlayerPrefs::Flush()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
}
BENCHMARK(BM_PrefsSave_FullWrite)->Name("BM_PrefsSave/FullWrite")->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
