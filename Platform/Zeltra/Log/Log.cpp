#include "Platform/Zeltra/Log/Log.h"

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "Platform/Zeltra/Engine/Application.h"

namespace Zeltra {

namespace {

// Appends lines to a file opened on the first line; a file already there from an earlier run is kept as
// "<stem>-prev<extension>".
class FileSink {
public:
    void SetPath(std::optional<std::filesystem::path> path) {
        Close();
        _path = std::move(path);
        _failed = false;
        _unreported.reset();
    }
    std::filesystem::path Path() {
        if (!_path) _path = Application::persistentDataPath() / "Player.log";
        return *_path;
    }
    void Write(LogLevel level, std::string_view text) {
        if (_file == nullptr && !Open()) return;
        const auto now = std::chrono::system_clock::now();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
        errno = 0;
        try {
            fmt::print(_file, "{:%Y-%m-%dT%H:%M:%S}.{:03}Z [{}] {}\n", seconds, millis, LogLevelName(level), text);
        } catch (const std::exception&) {
            // reported below, with the stream's error state
        }
        if (std::fflush(_file) != 0 || std::ferror(_file)) {
            Fail(errno);
            Close();
        }
    }
    // Why the file could not be written, once: the caller reports it, then it is empty until the file changes.
    std::optional<std::string> TakeFailure() { return std::exchange(_unreported, std::nullopt); }
    ~FileSink() { Close(); }

private:
    bool Open() {
        if (_failed) return false;
        const auto path = Path();
        if (path.empty()) return false;
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        if (std::filesystem::exists(path, ignored)) {
            auto previous = path;
            previous.replace_filename(path.stem().string() + "-prev" + path.extension().string());
            std::filesystem::rename(path, previous, ignored);
        }
        errno = 0;
        _file = std::fopen(path.c_str(), "a");
        if (_file == nullptr) Fail(errno);
        return _file != nullptr;
    }
    // The other sinks still get every line; the file is not tried again until it is set anew.
    void Fail(int error) {
        if (_failed) return;
        _failed = true;
        _unreported = fmt::format("The log file '{}' cannot be written ({}); the log goes on without it.",
                                  Path().string(), error != 0 ? std::strerror(error) : "write error");
    }
    void Close() {
        if (_file != nullptr) std::fclose(_file);
        _file = nullptr;
    }

    std::optional<std::filesystem::path> _path;
    std::FILE* _file = nullptr;
    bool _failed = false;
    std::optional<std::string> _unreported;
};

struct Sinks {
    std::mutex lock;
    bool toStderr = true;
    bool stderrFirstLines = false;
    FileSink file;
    std::map<std::uint64_t, std::shared_ptr<LogSink>> added;
    std::uint64_t nextId = 1;
};

Sinks& State() {
    static Sinks sinks;
    return sinks;
}

// A stderr that cannot be written (its reader gone, a full disk) loses the line; the application goes on.
void PrintStderr(LogLevel level, std::string_view text) noexcept {
    try {
        fmt::print(stderr, "[{}] {}\n", LogLevelName(level), text);
    } catch (...) {
    }
}

// A log file that cannot be written is said once on stderr, when stderr is on (else once it is turned on).
void ReportFileFailure(Sinks& sinks) {
    if (!sinks.toStderr) return;
    if (const auto failure = sinks.file.TakeFailure()) {
        PrintStderr(LogLevel::Warning, *failure);
    }
}

}  // namespace

std::string_view LogLevelName(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::Info: return "Info";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
    }
    return "Info";
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }

void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }

void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    if (sinks.toStderr) {
        // First lines only: a stack trace stays in the file.
        const auto end = sinks.stderrFirstLines ? text.find('\n') : std::string_view::npos;
        if (end == std::string_view::npos) {
            PrintStderr(level, text);
        } else {
            PrintStderr(level, fmt::format("{} (the rest is in the log file)", text.substr(0, end)));
        }
    }
    try {
        sinks.file.Write(level, text);
        ReportFileFailure(sinks);
    } catch (...) {
        // A full disk must not take the application down.
    }
    for (const auto& [id, sink] : sinks.added) {
        try {
            sink->Write(level, text);
        } catch (...) {
            // One broken sink must not keep the line from the others.
        }
    }
}

std::uint64_t Log::AddSink(std::shared_ptr<LogSink> sink) {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    const auto id = sinks.nextId++;
    if (sink) sinks.added.emplace(id, std::move(sink));
    return id;
}

void Log::RemoveSink(std::uint64_t id) {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    sinks.added.erase(id);
}

void Log::SetFile(std::filesystem::path file) {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    sinks.file.SetPath(std::move(file));
}

std::filesystem::path Log::File() {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    return sinks.file.Path();
}

void Log::SetStderr(bool enabled) {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    sinks.toStderr = enabled;
    ReportFileFailure(sinks);
}

void Log::SetStderrFirstLines(bool firstLines) {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    sinks.stderrFirstLines = firstLines;
}

bool Log::StderrEnabled() {
    auto& sinks = State();
    const std::lock_guard guard(sinks.lock);
    return sinks.toStderr;
}

}  // namespace Zeltra
