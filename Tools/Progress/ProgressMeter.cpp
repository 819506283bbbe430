/*
 * Formats a one-line progress display and limits how often it is drawn. Update reads the clock,
 * decides whether to redraw, and passes the text built by Line to the draw callback. An empty
 * callback is the off state: Update, Reporter and Finish test it first, and Finish enters it for
 * good.
 */
#include "Tools/Progress/ProgressMeter.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace Kelvane::Tools {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
// Returns to the first column and erases to the end of the line, so a short line leaves no tail of
// a longer one.
constexpr std::string_view ClearLine = "\r\x1b[K";

}  // namespace

ProgressMeter ProgressMeter::OnStderr(std::string label) {
    if (::isatty(STDERR_FILENO) != 1) return ProgressMeter(std::move(label), nullptr);
    return ProgressMeter(std::move(label), [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    });
}

ProgressMeter::ProgressMeter(std::string label, Draw draw, Clock clock)
    : _label(std::move(label)), _draw(std::move(draw)), _clock(std::move(clock)) {
    if (_draw) _start = _clock();
}

// A moved-from std::function may still hold a target, so the exchange empties the source;
// otherwise its destructor could clear the line the new meter is drawing.
ProgressMeter::ProgressMeter(ProgressMeter&& other) noexcept
    : _label(std::move(other._label)),
      _draw(std::exchange(other._draw, nullptr)),
      _clock(std::move(other._clock)),
      _start(other._start),
      _lastDraw(other._lastDraw),
      _drawn(other._drawn) {}

ProgressMeter::~ProgressMeter() { Finish(); }

void ProgressMeter::Update(std::uint64_t done, std::uint64_t total) {
    if (!_draw) return;
    const auto now = _clock();
    // Without the test for 0, an unknown total would count as complete and every update would skip
    // the throttle.
    const bool complete = total != 0 && done >= total;
    if (_drawn && !complete && now - _lastDraw < RedrawInterval) return;
    const double seconds = std::chrono::duration<double>(now - _start).count();
    _draw(std::string(ClearLine) + Line(_label, done, total, seconds));
    _lastDraw = now;
    _drawn = true;
}

std::function<void(std::uint64_t, std::uint64_t)> ProgressMeter::Reporter() {
    if (!_draw) return nullptr;
    // The callback captures this, so it must not be called once the meter has been moved or
    // destroyed.
    return [this](std::uint64_t done, std::uint64_t total) { Update(done, total); };
}

void ProgressMeter::Finish() {
    if (!_draw) return;
    if (_drawn) _draw(ClearLine);
    _draw = nullptr;
}

std::string ProgressMeter::Line(std::string_view label, std::uint64_t done, std::uint64_t total, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const std::string rateText = rate > 0 ? Bytes(rate) + "/s" : "-/s";
    if (total == 0) return fmt::format("{}: {}, {}", label, Bytes(static_cast<double>(done)), rateText);
    // Clamped so that total - shown cannot wrap when done overshoots the total.
    const std::uint64_t shown = std::min(done, total);
    // Truncated, not rounded: 1023 of 1024 shows 99%.
    const auto percent = static_cast<unsigned>(static_cast<double>(shown) * 100 / static_cast<double>(total));
    const std::string left = rate > 0 ? Duration(static_cast<double>(total - shown) / rate) + " left" : "-:-- left";
    return fmt::format("{}: {} of {} ({}%), {}, {}", label, Bytes(static_cast<double>(shown)),
                       Bytes(static_cast<double>(total)), percent, rateText, left);
}

std::string ProgressMeter::Bytes(double bytes) {
    if (bytes < 1024) return fmt::format("{} B", static_cast<std::uint64_t>(bytes));
    constexpr const char* Units[] = {"KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    double value = bytes / 1024;
    while (value >= 1024 && unit + 1 < std::size(Units)) {
        value /= 1024;
        ++unit;
    }
    // Two decimals only from MiB up and below 10: 1536 bytes gives 1.5 KiB, but 1.5 MiB gives 1.50
    // MiB.
    return unit >= 1 && value < 10 ? fmt::format("{:.2f} {}", value, Units[unit])
                                   : fmt::format("{:.1f} {}", value, Units[unit]);
}

std::string ProgressMeter::Duration(double seconds) {
    // Rounded before it is split, so the seconds field never shows 60: 59.7 prints as 1:00.
    const auto total = static_cast<std::uint64_t>(std::llround(std::max(seconds, 0.0)));
    const auto hours = total / 3600;
    const auto minutes = total / 60 % 60;
    const auto secs = total % 60;
    if (hours > 0) return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
    return fmt::format("{}:{:02}", minutes, secs);
}

}  // namespace Kelvane::Tools
