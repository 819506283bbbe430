#pragma once
// Download speed and time left for the progress bar (display only): bytes over the last few seconds of samples.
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

    // `seconds` only grows; fewer bytes than before (a new download) start afresh.
    void Sample(double seconds, std::int64_t bytes, std::int64_t totalBytes);
    void Reset() { _samples.clear(); }

    // Bytes per second over the window; 0 without two samples at least 0.1 s apart.
    double BytesPerSecond() const;
    std::string Text() const;

private:
    struct Point {
        double seconds;
        std::int64_t bytes;
    };
    std::deque<Point> _samples;
    std::int64_t _totalBytes = 0;
};

}  // namespace Kelvane::App
