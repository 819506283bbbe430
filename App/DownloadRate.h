#pragma once
// Download speed and time left for the progress bar (display only): bytes over the last few seconds of samples.
// The time left settles: it counts down from the last estimate while new ones stay within SettleShare of it (a
// lossy mobile link's speed wobbles), and jumps to a new estimate only beyond that.
//
//   DownloadRate rate;
//   rate.Sample(now, progress.currentDownloadBytes, progress.totalDownloadBytes);
//   rate.Text()   // "1.5 MB/s, 12 s left"; "" until two samples a moment apart

#include <cstdint>
#include <deque>
#include <string>

namespace Kelvane::App {

class DownloadRate {
public:
    static constexpr double WindowSeconds = 3.0;
    static constexpr double SettleShare = 0.2;

    // `seconds` only grows; fewer bytes than before (a new download) start afresh.
    void Sample(double seconds, std::int64_t bytes, std::int64_t totalBytes);
    void Reset() {
        _samples.clear();
        _shownLeft = -1;
    }

    // Bytes per second over the window; 0 without two samples at least 0.1 s apart.
    double BytesPerSecond() const;
    std::string Text() const;

private:
    struct Point {
        double seconds;
        std::int64_t bytes;
    };
    // The time left in seconds the window's speed gives; negative when it gives none.
    double EstimatedLeft() const;

    std::deque<Point> _samples;
    std::int64_t _totalBytes = 0;
    double _shownLeft = -1;  // the time left last taken up, at _shownAt; negative: none yet
    double _shownAt = 0;
};

}  // namespace Kelvane::App
