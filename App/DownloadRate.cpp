#include "App/DownloadRate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Kelvane::App {

namespace {

std::string SpeedText(double bytesPerSecond) {
    if (bytesPerSecond >= 1024.0 * 1024.0) return fmt::format("{:.1f} MB/s", bytesPerSecond / (1024.0 * 1024.0));
    if (bytesPerSecond >= 1024.0) return fmt::format("{:.1f} KB/s", bytesPerSecond / 1024.0);
    return fmt::format("{:.0f} B/s", bytesPerSecond);
}

std::string DurationText(double seconds) {
    // Rounding up keeps a remaining fraction from showing as 0 s: 0.2 gives "1 s", 75 gives "1:15"
    // and 3725 gives "1:02:05".
    const auto whole = static_cast<long long>(std::ceil(seconds));
    if (whole >= 3600) return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
    if (whole >= 60) return fmt::format("{}:{:02}", whole / 60, whole % 60);
    return fmt::format("{} s", whole);
}

}  // namespace

void DownloadRate::Sample(double seconds, std::int64_t bytes, std::int64_t totalBytes) {
    if (!_samples.empty() && bytes < _samples.back().bytes) Reset();
    _totalBytes = totalBytes;
    _samples.push_back({seconds, bytes});
    while (_samples.size() > 2 && _samples.back().seconds - _samples[1].seconds >= WindowSeconds) {
        _samples.pop_front();
    }
    const double estimate = EstimatedLeft();
    if (estimate < 0) return;
    const double counted = _shownLeft - (seconds - _shownAt);
    if (_shownLeft >= 0 && std::abs(estimate - counted) <= SettleShare * estimate) return;
    _shownLeft = estimate;
    _shownAt = seconds;
}

double DownloadRate::EstimatedLeft() const {
    const double speed = BytesPerSecond();
    if (speed <= 0) return -1;
    return static_cast<double>(std::max<std::int64_t>(0, _totalBytes - _samples.back().bytes)) / speed;
}

double DownloadRate::BytesPerSecond() const {
    if (_samples.size() < 2) return 0.0;
    const double elapsed = _samples.back().seconds - _samples.front().seconds;
    if (elapsed < 0.1) return 0.0;
    return static_cast<double>(_samples.back().bytes - _samples.front().bytes) / elapsed;
}

std::string DownloadRate::Text() const {
    const double speed = BytesPerSecond();
    if (_samples.size() < 2 || _samples.back().seconds - _samples.front().seconds < 0.1) return "";
    const auto left = static_cast<double>(std::max<std::int64_t>(0, _totalBytes - _samples.back().bytes));
    if (left == 0) return SpeedText(speed);
    if (speed <= 0) return SpeedText(0) + ", stalled";
    const double shown = std::max(0.0, _shownLeft - (_samples.back().seconds - _shownAt));
    return SpeedText(speed) + ", " + DurationText(shown) + " left";
}

}  // namespace Kelvane::App
