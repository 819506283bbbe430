/*
 * Registers a sink with Log for the lifetime of the object and keeps what it receives. Readers
 * work on a copy taken under the sink's lock, so lines may arrive from other threads meanwhile.
 */
#include "tests/Support/LogCapture.h"

#include <algorithm>

#include "Platform/Zeltra/Log/Log.h"

namespace Zeltra {

class LogCapture::Sink : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override {
        const std::lock_guard guard(lock);
        lines.push_back({level, std::string(text)});
    }

    mutable std::mutex lock;
    std::vector<LogLine> lines;
};

// _quiet is set only if stderr output was on, so a capture nested in a quiet one does not turn it
// back on too early.
LogCapture::LogCapture(bool quiet) : _sink(std::make_shared<Sink>()), _quiet(quiet && Log::StderrEnabled()) {
    _id = Log::AddSink(_sink);
    if (_quiet) Log::SetStderr(false);
}

LogCapture::~LogCapture() {
    Log::RemoveSink(_id);
    if (_quiet) Log::SetStderr(true);
}

std::vector<LogLine> LogCapture::lines() const {
    const std::lock_guard guard(_sink->lock);
    return _sink->lines;
}

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
    std::vector<std::string> texts;
    for (const auto& line : lines()) {
        if (line.level == level) texts.push_back(line.text);
    }
    return texts;
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
    const auto all = lines();
    // Compares the whole text, not a part of it.
    return std::any_of(all.begin(), all.end(),
                       [&](const LogLine& line) { return line.level == level && line.text == text; });
}

void LogCapture::Clear() {
    const std::lock_guard guard(_sink->lock);
    _sink->lines.clear();
}

}  // namespace Zeltra
