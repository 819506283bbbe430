// The log: levels, pluggable sinks, and the log file with the previous run's file kept aside.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Zeltra/Log/Log.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/TempDirectory.h"

namespace Zeltra {
namespace {

// Streams the whole file through its buffer; a file that cannot be opened gives an empty string.
std::string Contents(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// Stands for a sink that fails on each line, to show that its exception reaches neither the caller
// nor the other sinks.
class ThrowingSink : public LogSink {
public:
    void Write(LogLevel, std::string_view) override { throw std::runtime_error("sink broken"); }
};

// One capture is set up before the throwing sink and one after it, so a log that stopped at the
// exception would lose lines in one of them, whichever way it walks its sinks.
TEST(LogTest, LinesReachEverySinkWithTheirLevel) {
    LogCapture outer;
    const auto broken = Log::AddSink(std::make_shared<ThrowingSink>());
    {
        LogCapture inner;
        Log::Info("设置静态密钥完成");
        Log::Warning("careful");
        Log::Error("[Bootstrap] failed");
        EXPECT_EQ(inner.lines(), (std::vector<LogLine>{{LogLevel::Info, "设置静态密钥完成"},
                                                       {LogLevel::Warning, "careful"},
                                                       {LogLevel::Error, "[Bootstrap] failed"}}));
        EXPECT_TRUE(inner.Contains(LogLevel::Error, "[Bootstrap] failed"));
        EXPECT_FALSE(inner.Contains(LogLevel::Info, "[Bootstrap] failed"));
    }
    // Sinks belong to the log, not to the test, so this one has to be taken out by hand. The inner
    // capture is gone by now, and "after" is expected in the outer one only.
    Log::RemoveSink(broken);
    Log::Info("after");
    EXPECT_EQ(outer.Texts(LogLevel::Info), (std::vector<std::string>{"设置静态密钥完成", "after"}));
}

TEST(LogTest, TheLogFileStartsFreshAndKeepsThePreviousRun) {
    const Kelvane::Testing::TempDirectory directory;
    const auto file = directory.path() / "logs" / "Player.log";
    // The old file must exist before SetFile, since that call is what moves it aside to
    // Player-prev.log.
    directory.Write("logs/Player.log", "line of the previous run\n");
    const auto previousFile = Log::File();
    {
        const LogCapture quiet;
        Log::SetFile(file);
        Log::Error("disk full");
        // Going back to the earlier file ends this one with a single line, and keeps later tests
        // from logging into a directory that is about to vanish.
        Log::SetFile(previousFile);
    }
    EXPECT_EQ(Contents(directory.path() / "logs" / "Player-prev.log"), "line of the previous run\n");
    // "2026-01-02T03:04:05.678Z [Error] disk full\n"
    const auto written = Contents(file);
    // Each # takes one digit and any other character must match itself, so the check holds at any
    // time of day.
    const std::string pattern = "####-##-##T##:##:##.###Z [Error] disk full\n";
    // The loop below indexes both strings by the pattern's length, so a shorter line has to stop
    // the test here.
    ASSERT_EQ(written.size(), pattern.size()) << written;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = written[i] >= '0' && written[i] <= '9';
        EXPECT_TRUE(pattern[i] == '#' ? digit : written[i] == pattern[i]) << written << " at " << i;
    }
}

// Sends what is written to stderr (file descriptor 2) into a file while it lives.
class StderrToFile {
public:
    // O_TRUNC empties the file, so each case counts only its own output.
    explicit StderrToFile(const std::filesystem::path& file) {
        std::fflush(stderr);
        _saved = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Text still buffered must reach the file before descriptor 2 is switched back.
    ~StderrToFile() {
        std::fflush(stderr);
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int _saved = -1;
};

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(LogTest, ALogFileThatCannotBeWrittenIsSaidOnceOnStderr) {
    const Kelvane::Testing::TempDirectory directory;
    // A path below a plain file cannot be opened, which gives the "Not a directory" cause on any
    // run.
    const auto notADirectory = directory.Write("plain-file", "");
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* cause;
        bool stderrOff;  // the stderr sink is off while the lines are written, then turned on
    };
    const std::vector<Case> cases{
        {"said at once", notADirectory / "Player.log", "(Not a directory)", false},
        {"said when stderr comes back", notADirectory / "Other.log", "(Not a directory)", true},
    };
    const auto previousFile = Log::File();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto captured = directory.path() / "stderr.txt";
        std::string beforeOn;
        {
            const StderrToFile redirect(captured);
            Log::SetFile(c.file);
            Log::SetStderr(!c.stderrOff);
            // Three lines meet the same broken file, so a warning repeated per line would be
            // counted three times.
            for (int i = 0; i < 3; ++i) Log::Info("line " + std::to_string(i));
            std::fflush(stderr);
            // Taken before stderr is turned on, this snapshot tells the cases apart: one warning
            // so far in the first, none in the second.
            beforeOn = Contents(captured);
            Log::SetStderr(true);
            Log::Info("after");
            Log::SetFile(previousFile);
        }
        const auto said = Contents(captured);
        const std::string warning = "[Warning] The log file '" + c.file.string() + "' cannot be written " + c.cause +
                                    "; the log goes on without it.\n";
        EXPECT_EQ(Count(said, warning), 1) << said;
        EXPECT_EQ(Count(beforeOn, warning), c.stderrOff ? 0 : 1) << beforeOn;
        // Lines logged while the sink was off are not replayed; only the warning is held back and
        // said later.
        EXPECT_EQ(Count(said, "[Info] line "), c.stderrOff ? 0 : 3) << "the lines still reach stderr";
    }
}

}  // namespace
}  // namespace Zeltra
