#pragma once
// Records the log lines written while it lives (tests).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Zeltra/Log/LogSink.h"

namespace Zeltra {

struct LogLine {
    LogLevel level;
    std::string text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

class LogCapture {
public:
    // With quiet set, stderr output is turned off while the capture lives.
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // The texts of the lines of one level, in order.
    std::vector<std::string> Texts(LogLevel level) const;
    bool Contains(LogLevel level, std::string_view text) const;
    void Clear();

private:
    class Sink;
    std::shared_ptr<Sink> _sink;
    std::uint64_t _id = 0;
    bool _quiet;
};

}  // namespace Zeltra
