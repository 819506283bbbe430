// Speed and time left beside the terminal's progress bar, from the download's progress reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "App/DownloadRate.h"

namespace BootTest {
namespace {

using Kelvane::App::DownloadRate;

struct Sample {
    double seconds;
    std::int64_t bytes;
    std::int64_t total;
};

struct RateCase {
    const char* name;
    std::vector<Sample> samples;
    const char* text;
};

constexpr std::int64_t MiB = 1024 * 1024;

const RateCase RateCases[] = {
    {"nothing yet", {}, ""},
    {"one sample", {{0, 0, 10 * MiB}}, ""},
    {"samples too close together", {{0, 0, 10 * MiB}, {0.05, MiB, 10 * MiB}}, ""},
    {"steady megabytes", {{0, 0, 10 * MiB}, {1, MiB, 10 * MiB}, {2, 2 * MiB, 10 * MiB}}, "1.0 MB/s, 8 s left"},
    {"kilobytes, minutes left", {{0, 0, 100 * 1024 * 90}, {1, 1024 * 100, 100 * 1024 * 90}}, "100.0 KB/s, 1:29 left"},
    {"bytes, hours left", {{0, 0, 4000}, {4, 4, 4000}}, "1 B/s, 1:06:36 left"},
    {"stalled", {{0, MiB, 10 * MiB}, {1, MiB, 10 * MiB}}, "0 B/s, stalled"},
    {"done", {{0, 0, MiB}, {1, MiB, MiB}}, "1.0 MB/s"},
    // Only the last three seconds count: a fast start does not hide a slow end.
    {"window",
     {{0, 0, 100 * MiB},
      {1, 50 * MiB, 100 * MiB},
      {2, 50 * MiB + 1024, 100 * MiB},
      {5, 50 * MiB + 4 * 1024, 100 * MiB}},
     "1.0 KB/s, 14:13:16 left"},
    // Fewer bytes than before: another download started, the old samples are dropped.
    {"restart", {{0, 0, 10 * MiB}, {1, 5 * MiB, 10 * MiB}, {2, 0, 2 * MiB}, {3, MiB, 2 * MiB}}, "1.0 MB/s, 1 s left"},
};

TEST(DownloadRateTest, ShowsSpeedAndTimeLeft) {
    for (const auto& c : RateCases) {
        DownloadRate rate;
        for (const auto& sample : c.samples) rate.Sample(sample.seconds, sample.bytes, sample.total);
        EXPECT_EQ(rate.Text(), c.text) << c.name;
    }
}

// A lossy link's speed wobbling by a tenth either way: the time left counts down a second a second instead of
// jumping with it; a change beyond the settling share (the link got much slower) is taken up at once.
TEST(DownloadRateTest, TheTimeLeftSettlesWhileTheSpeedWobbles) {
    DownloadRate rate;
    std::int64_t bytes = 0;
    std::vector<std::string> texts;
    rate.Sample(0, 0, 100 * MiB);
    for (int second = 1; second <= 6; ++second) {
        bytes += second % 2 == 0 ? 1150 * 1024 : 900 * 1024;  // 0.9 and 1.1 MB/s in turn
        rate.Sample(second, bytes, 100 * MiB);
        texts.push_back(rate.Text());
    }
    bytes += 100 * 1024;  // then ten times slower
    rate.Sample(7, bytes, 100 * MiB);
    texts.push_back(rate.Text());
    // Without settling: 1:53, 1:38, 1:42, 1:33, 1:40, 1:31.
    const std::vector<std::string> expected{"900.0 KB/s, 1:53 left", "1.0 MB/s, 1:52 left",   "983.3 KB/s, 1:51 left",
                                            "1.0 MB/s, 1:50 left",   "983.3 KB/s, 1:49 left", "1.0 MB/s, 1:48 left",
                                            "716.7 KB/s, 2:15 left"};
    EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace BootTest
