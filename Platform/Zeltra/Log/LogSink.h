#pragma once
// Where log lines go.

#include <string_view>

namespace Zeltra {

enum class LogLevel { Info, Warning, Error };

// "Info", "Warning", "Error".
std::string_view LogLevelName(LogLevel level) noexcept;

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called under the log's lock, from whichever thread logs; must not log itself.
    virtual void Write(LogLevel level, std::string_view text) = 0;
};

}  // namespace Zeltra
