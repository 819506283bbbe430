#pragma once
// A progress line for long work in the tools, drawn on stderr only when stderr is a terminal (quiet otherwise,
// so scripts and logs see nothing of it):
//   "encrypting big.bin: 120.0 MiB of 1.00 GiB (11%), 240.0 MiB/s, 0:03 left"
// The line is redrawn in place at most ten times a second and cleared by Finish() or the destructor, so the
// tool's own output that follows starts on a clean line. With the total unknown (0) it shows bytes and rate.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Kelvane::Tools {

class ProgressMeter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Receives the terminal text to write: a line to draw over the last one, or the clearing sequence.
    using Draw = std::function<void(std::string_view)>;

    // On stderr when it is a terminal, else a meter that draws nothing.
    static ProgressMeter OnStderr(std::string label);

    ProgressMeter(std::string label, Draw draw, Clock clock = std::chrono::steady_clock::now);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;
    ProgressMeter(ProgressMeter&& other) noexcept;
    ProgressMeter& operator=(ProgressMeter&&) = delete;

    bool Shown() const noexcept { return static_cast<bool>(_draw); }
    // `done` of `total` bytes (total 0: unknown). Draws when a tenth of a second has passed since the last draw,
    // and always at the first update and when done reaches the total.
    void Update(std::uint64_t done, std::uint64_t total);
    // Update as a callback (for Zeltra::ReadAll and long builds); empty when the meter draws nothing.
    std::function<void(std::uint64_t done, std::uint64_t total)> Reporter();
    // Clears the line; later updates draw nothing.
    void Finish();

    // The line for `done` of `total` bytes after `seconds`.
    static std::string Line(std::string_view label, std::uint64_t done, std::uint64_t total, double seconds);
    // "512 B", "1.5 KiB", "12.3 MiB", "1.20 GiB".
    static std::string Bytes(double bytes);
    // "0:07", "12:34", "1:02:03".
    static std::string Duration(double seconds);

private:
    std::string _label;
    Draw _draw;
    Clock _clock;
    std::chrono::steady_clock::time_point _start{};
    std::chrono::steady_clock::time_point _lastDraw{};
    bool _drawn = false;
};

}  // namespace Kelvane::Tools
