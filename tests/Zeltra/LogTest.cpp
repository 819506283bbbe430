// The log: levels, pluggable sinks, and the log file with the previous run's file kept aside.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Platform/Zeltra/Log.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/TempDirectory.h"

namespace Zeltra {
namespace {

std::string Contents(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

class ThrowingSink : public LogSink {
public:
    void Write(LogLevel, std::string_view) override { throw std::runtime_error("sink broken"); }
};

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
    Log::RemoveSink(broken);
    Log::Info("after");
    EXPECT_EQ(outer.Texts(LogLevel::Info), (std::vector<std::string>{"设置静态密钥完成", "after"}));
}

TEST(LogTest, TheLogFileStartsFreshAndKeepsThePreviousRun) {
    const Kelvane::Testing::TempDirectory directory;
    const auto file = directory.path() / "logs" / "Player.log";
    directory.Write("logs/Player.log", "line of the previous run\n");
    const auto previousFile = Log::File();
    {
        const LogCapture quiet;
        Log::SetFile(file);
        Log::Error("disk full");
        Log::SetFile(previousFile);
    }
    EXPECT_EQ(Contents(directory.path() / "logs" / "Player-prev.log"), "line of the previous run\n");
    // "2026-01-02T03:04:05.678Z [Error] disk full\n"
    const auto written = Contents(file);
    const std::string pattern = "####-##-##T##:##:##.###Z [Error] disk full\n";
    ASSERT_EQ(written.size(), pattern.size()) << written;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = written[i] >= '0' && written[i] <= '9';
        EXPECT_TRUE(pattern[i] == '#' ? digit : written[i] == pattern[i]) << written << " at " << i;
    }
}

}  // namespace
}  // namespace Zeltra
