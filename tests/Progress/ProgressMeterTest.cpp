#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Tools/Progress/ProgressMeter.h"

namespace Kelvane::Tools {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t MiB = 1024 * 1024;

TEST(ProgressMeterText, LinesShowBytesRateAndTimeLeft) {
    struct Case {
        std::uint64_t done;
        std::uint64_t total;
        double seconds;
        std::string line;
    };
    const std::vector<Case> cases{
        {120 * MiB, 1024 * MiB, 0.5, "work: 120.0 MiB of 1.00 GiB (11%), 240.0 MiB/s, 0:04 left"},
        {0, 10 * MiB, 0.0, "work: 0 B of 10.0 MiB (0%), -/s, -:-- left"},
        {10 * MiB, 10 * MiB, 2.0, "work: 10.0 MiB of 10.0 MiB (100%), 5.00 MiB/s, 0:00 left"},
        {12 * MiB, 10 * MiB, 1.0, "work: 10.0 MiB of 10.0 MiB (100%), 12.0 MiB/s, 0:00 left"},  // grew
        {1536, 0, 1.0, "work: 1.5 KiB, 1.5 KiB/s"},                                             // a pipe
        {1 * MiB, 7200 * MiB, 1.0, "work: 1.00 MiB of 7.03 GiB (0%), 1.00 MiB/s, 1:59:59 left"},
        {512, 1024, 1.0, "work: 512 B of 1.0 KiB (50%), 512 B/s, 0:01 left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressMeter::Line("work", c.done, c.total, c.seconds), c.line);
    }
}

TEST(ProgressMeterText, DurationsCarryIntoMinutesAndHours) {
    struct Case {
        double seconds;
        std::string text;
    };
    const std::vector<Case> cases{{0, "0:00"},    {59.4, "0:59"},    {59.6, "1:00"},
                                  {754, "12:34"}, {3723, "1:02:03"}, {-3, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(ProgressMeter::Duration(c.seconds), c.text) << c.seconds;
}

class FakeTerminal {
public:
    ProgressMeter Meter() {
        return ProgressMeter(
            "copying", [this](std::string_view text) { writes.emplace_back(text); }, [this] { return now; });
    }
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> writes;
};

TEST(ProgressMeterPace, RedrawsAtMostTenTimesASecondButAlwaysAtTheEndAndClearsOnce) {
    FakeTerminal terminal;
    {
        auto meter = terminal.Meter();
        EXPECT_TRUE(meter.Shown());
        terminal.now += 1s;
        meter.Update(1 * MiB, 4 * MiB);  // first: drawn
        terminal.now += 50ms;
        meter.Update(2 * MiB, 4 * MiB);  // too soon
        terminal.now += 60ms;
        // The rate is the average since the meter was made, not since the last draw: 3 MiB in 1.11
        // s gives 2.70 MiB/s.
        meter.Update(3 * MiB, 4 * MiB);  // 110 ms after the last draw
        terminal.now += 10ms;
        meter.Update(4 * MiB, 4 * MiB);  // complete: drawn at once
        meter.Finish();
        meter.Update(4 * MiB, 4 * MiB);  // after Finish: nothing
    }
    const std::vector<std::string> expected{
        "\r\x1b[Kcopying: 1.00 MiB of 4.00 MiB (25%), 1.00 MiB/s, 0:03 left",
        "\r\x1b[Kcopying: 3.00 MiB of 4.00 MiB (75%), 2.70 MiB/s, 0:00 left",
        "\r\x1b[Kcopying: 4.00 MiB of 4.00 MiB (100%), 3.57 MiB/s, 0:00 left",
        "\r\x1b[K",
    };
    EXPECT_EQ(terminal.writes, expected);
}

TEST(ProgressMeterPace, TheDestructorClearsADrawnLineAndLeavesAnUndrawnTerminalAlone) {
    FakeTerminal terminal;
    { auto silent = terminal.Meter(); }
    EXPECT_TRUE(terminal.writes.empty());
    {
        auto meter = terminal.Meter();
        meter.Update(1, 0);
        auto moved = std::move(meter);  // the moved-from meter clears nothing
    }
    // Two writes, the line and one clear; a clear by the moved-from meter would make three.
    ASSERT_EQ(terminal.writes.size(), 2u);
    EXPECT_EQ(terminal.writes.back(), "\r\x1b[K");
}

TEST(ProgressMeterPace, AMeterWithoutATerminalDrawsNothingAndOffersNoReporter) {
    ProgressMeter meter("quiet", nullptr);
    EXPECT_FALSE(meter.Shown());
    EXPECT_FALSE(meter.Reporter());
    // Both calls must return without using the null text callback.
    meter.Update(1, 2);
    meter.Finish();
}

}  // namespace
}  // namespace Kelvane::Tools
