// The real kelvane-launcher binary, run headless as a script would run it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Run {
    std::vector<std::string> lines;
    int exitStatus = -1;
};

// Runs the launcher with `arguments` (stdin from /dev/null, stderr captured into the lines when asked).
Run Launch(const std::string& arguments, bool withStderr = false) {
    // The engine's log file goes to a scratch data directory, not the user's.
    const auto data = std::filesystem::temp_directory_path() / "kelvane-launcher-test-data";
    const std::string command = "XDG_DATA_HOME='" + data.string() + "' '" + KELVANE_LAUNCHER + "' " + arguments +
                                " </dev/null" +
                                (withStderr ? " 2>&1" : " 2>/dev/null");
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            run.lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    const int status = ::pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Launcher, HeadlessRunReportsEachDialogAndGivesUpAfterTheBound) {
    const auto run = Launch("--headless --answers no,ok --max-dialogs 2");
    const std::string error =
        "dialog: 错误 | 初始化过程中发生异常: The package update stage is not available in this build yet. | "
        "[OK] [Cancel]";
    EXPECT_THAT(run.lines, ElementsAre("press: start", "status: 正在初始化...", error, "answer: no", error,
                                       "answer: ok", error,
                                       "headless: 2 dialogs answered and the launcher still asks; giving up (raise "
                                       "--max-dialogs to allow more)"));
    EXPECT_EQ(run.exitStatus, 3);
}

TEST(Launcher, RefusesBadSettingsBeforeStarting) {
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("kelvane-launcher-test-config-" + std::to_string(::getpid()) + ".json");
    std::ofstream(scratch) << R"({"packageName": "main", "packageNmae": "typo"})";
    struct Case {
        std::string arguments;
        std::string message;
    };
    const std::vector<Case> cases{
        {"--config '" + scratch.string() + "'", "Unknown boot setting 'packageNmae' in " + scratch.string()},
        {"--targetPlatform Mars", "Bad boot setting --targetPlatform = \"Mars\""},
        {"--useDefaultAsFallback maybe", "Bad boot setting --useDefaultAsFallback = \"maybe\": expected true or false"},
        {"--answers ok,perhaps", "each answer is ok or no, not 'perhaps'"},
        {"--resources '" + std::filesystem::temp_directory_path().string() + "'", "have no dialog template"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = Launch("--headless " + c.arguments, true);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_THAT(run.lines.front(), HasSubstr(c.message));
        EXPECT_NE(run.exitStatus, 0);
    }
    std::filesystem::remove(scratch);
}

}  // namespace
