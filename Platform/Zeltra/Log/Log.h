#pragma once
// The engine's log at three levels, written to pluggable sinks. Thread-safe.
//
// By default lines go to stderr ("[Error] text") and to a log file ("2026-01-02T03:04:05.678Z [Error] text"),
// by default "Player.log" in Application::persistentDataPath(), opened on the first line (a file left by an
// earlier run is kept as "Player-prev.log"). SetFile({}) turns the file off; SetStderr(false) the stderr sink.
// A log file that cannot be opened or written is said once on stderr ("[Warning] The log file '…' cannot be
// written (…)"), at once or, while the stderr sink is off, when it is turned back on; the other sinks go on.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "Platform/Zeltra/Log/LogSink.h"

namespace Zeltra {

class Log {
public:
    Log() = delete;

    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    // Returns an id for RemoveSink.
    static std::uint64_t AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(std::uint64_t id);

    static void SetFile(std::filesystem::path file);
    static std::filesystem::path File();
    static void SetStderr(bool enabled);
    // Only the first line of each text on stderr (followed by "(the rest is in the log file)" when there was
    // more: a stack trace), the whole text in the file and the other sinks.
    static void SetStderrFirstLines(bool firstLines);
    static bool StderrEnabled();
};

}  // namespace Zeltra
