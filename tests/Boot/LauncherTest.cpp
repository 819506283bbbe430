// The real kelvane-launcher binary, run headless as a script would run it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Support/LoopbackPort.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Starts the launcher through the shell, collects its output lines and exit status, and compares
// them with what a calling script would rely on. Shell does the running, and Launch adds a private
// data directory and an empty stdin. Tests that need their own redirections or data directory
// build the command and call Shell directly. The statuses pinned here are 2 for an unusable data
// directory, 3 for giving up on dialogs and 4 for output that cannot be written.
struct Run {
    std::vector<std::string> lines;
    // Remains -1 when the command could not be started, which no normal exit status can equal.
    int exitStatus = -1;
};

// Runs a shell command line; the lines of its output and its exit status.
Run Shell(const std::string& commandLine) {
    Run run;
    // The pipe carries only the shell's stdout. Stderr shows up in the lines when the command line
    // redirects it there.
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string line;
    // The character is kept as an int, so that EOF stays distinct from a byte of value 255, which
    // a char could confuse.
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        // Stored when the newline arrives, so empty lines are kept as well.
        run.lines.push_back(line);
        line.clear();
    }
    // Waits for the command to end and returns its wait status. The output has been read to its
    // end by now, so the command cannot be blocked on a full pipe.
    const int status = ::pclose(pipe);
    // The wait status packs several facts together, so the exit code must be extracted: a command
    // that ends with exit(3) gives 3. A shell that was ended by a signal gives -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs the launcher with `arguments` (stdin from /dev/null, stderr captured into the lines when asked).
Run Launch(const std::string& arguments, bool withStderr = false) {
    // The cache, the preferences and the log go to a data directory of this run's own, not the user's.
    const Kelvane::Testing::TempDirectory data("kelvane-launcher-data");
    // The arguments are inserted as they are and split by the shell, so callers must quote paths
    // themselves. The data directory outlives the run, because Shell returns only after the
    // command has ended.
    return Shell(std::string("'") + KELVANE_LAUNCHER + "' --data-dir '" + data.path().string() + "' " + arguments +
                 " </dev/null" + (withStderr ? " 2>&1" : " 2>/dev/null"));
}

TEST(Launcher, HeadlessRunReportsEachDialogAndGivesUpAfterTheBound) {
    // Nothing answers at the server: a network failure, and a device that never updated has no version to fall
    // back on. The warning has only an OK button, so the "no" answer presses that.
    const auto server = "http://127.0.0.1:" + std::to_string(Kelvane::Testing::UnusedLoopbackPort()) + "/";
    const auto run = Launch("--headless --answers no,ok --max-dialogs 2 --defaultHostServer " + server);
    const std::string warning =
        "dialog: 警告 | 没有找到本地资源版本记录，需要联网更新资源！ / Cause: connection refused (" + server +
        "StandaloneLinux64/main/main.version); nothing listens there: start the "
        "server, or check the port in defaultHostServer. | [OK]";
    // Each attempt's status texts, every one of them, in order (several are set within one frame).
    const std::vector<std::string> attempt{"status: 正在初始化...", "status: 正在初始化资源包...",
                                           "status: 正在获取资源包版本..."};
    std::vector<std::string> expected{"press: start"};
    for (int shown = 0; shown < 3; ++shown) {
        expected.insert(expected.end(), attempt.begin(), attempt.end());
        expected.push_back(warning);
        if (shown < 2) expected.push_back("answer: ok");
    }
    expected.push_back("headless: 2 dialogs answered and the launcher still asks; giving up (raise --max-dialogs to "
                       "allow more)");
    EXPECT_THAT(run.lines, ElementsAreArray(expected));
    // The version request's status stays on the screen while its failure is shown.
    const auto firstWarning = std::find(run.lines.begin(), run.lines.end(), warning);
    ASSERT_NE(firstWarning, run.lines.begin());
    EXPECT_EQ(*std::prev(firstWarning), "status: 正在获取资源包版本...");
    EXPECT_EQ(run.exitStatus, 3);
}

// --help gives each default: the boot settings', the front end's bound, the pack tool's commands'.
TEST(Launcher, HelpShowsTheDefaults) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases{
        {KELVANE_LAUNCHER,
         {"--help"},
         {"Boot setting defaultHostServer (default: http://127.0.0.1/)", "Boot setting appendTimeTicks (default: true)",
          "Boot setting targetPlatform (default: Regular)", "Boot setting packageName (default: main)",
          "Boot setting encryptionOption (default: Xor)", "Boot setting codeSigningPublicKey (default: empty)",
          "INT:INT in [0 - 2147483647]=20"}},
        {KELVANE_PACK, {"build", "--help"}, {"TEXT=main", "TEXT=StandaloneLinux64"}},
        {KELVANE_PACK, {"new", "--help"}, {"TEXT=main", "=chacha20"}},
        {KELVANE_PACK, {"game", "--help"}, {"TEXT=StandaloneLinux64", "(default: DIR/keys/Signing.pem)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto help = Kelvane::Testing::RunProgram(c.program, c.arguments);
        EXPECT_EQ(help.exitCode, 0) << help.output;
        for (const auto& shown : c.shown) EXPECT_THAT(help.output, HasSubstr(shown));
    }
}

// Bad input must stop the launcher with a message that names the setting or file, on the first
// line of output. The stream is not checked, since both are captured together.
TEST(Launcher, RefusesBadSettingsBeforeStarting) {
    // The process id keeps test processes that run at the same time from sharing these files.
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("kelvane-launcher-test-config-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the launcher reads it.
    std::ofstream(scratch) << R"({"packageName": "main", "packageNmae": "typo"})";
    const auto deep = std::filesystem::path(scratch).replace_extension(".deep.json");
    Kelvane::Testing::TempDirectory deepResources;
    std::string deepTemplate;
    // Each round opens an object and an array. 30000 rounds plus the innermost object give 60001
    // levels, far above the limit of 128, so the nesting must be refused before it exhausts the
    // stack.
    for (int i = 0; i < 30000; ++i) deepTemplate += R"({"name":"L","children":[)";
    deepTemplate += R"({"name":"L"})";
    for (int i = 0; i < 30000; ++i) deepTemplate += "]}";
    const auto deepTemplateFile = deepResources.Write("Prefabs/MessageBox.prefab.json", deepTemplate);
    // 50000 arrays inside one object, against a limit of 64 levels. The JSON is otherwise well
    // formed, so depth is the reason for the refusal.
    std::ofstream(deep) << R"({"packageName": )" << std::string(50000, '[') << std::string(50000, ']') << "}";
    struct Case {
        std::string arguments;
        std::string message;
    };
    // An option takes the next word as its value, so "--answers --max-dialogs 1" complains about
    // the answer '--max-dialogs'. With two bad settings, as in the row with 7 and 99, the first
    // line must name the encryption option.
    const std::vector<Case> cases{
        {"--config '" + scratch.string() + "'", "Unknown boot setting 'packageNmae' in " + scratch.string()},
        {"--targetPlatform Mars", "Bad boot setting --targetPlatform = \"Mars\""},
        {"--useDefaultAsFallback maybe", "Bad boot setting --useDefaultAsFallback = \"maybe\": expected true or false"},
        {"--answers ok,perhaps", "each answer is ok or no, not 'perhaps'"},
        {"--answers ,,, --max-dialogs 1", "--answers: each answer is ok or no, not an empty one"},
        {"--answers --max-dialogs 1", "--answers: each answer is ok or no, not '--max-dialogs'"},
        {"--max-dialogs -1", "--max-dialogs: Value -1 not in range 0 to 2147483647"},
        {"--press Canvas/Guess,,Canvas/Quit", "--press: each button path is non-empty"},
        {"--encryptionOption 7 --targetPlatform 99",
         "Bad boot setting --encryptionOption = \"7\": expected Xor, Aes, ChaCha20 or 1-3."},
        {"--targetPlatform 99", "Bad boot setting --targetPlatform = \"99\": expected Regular, Standalone, WeChat, "
                                "Douyin, Alipay, TapTap or 0-5."},
        {"--resources '" + std::filesystem::temp_directory_path().string() + "'", "have no usable dialog template"},
        {"--resources '" + deepResources.path().string() + "'",
         "Template '" + deepTemplateFile.string() + "' nests objects and arrays deeper than 128 levels."},
        {"--config '" + deep.string() + "'",
         "The configuration file '" + deep.string() + "' nests objects and arrays deeper than 64 levels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = Launch("--headless " + c.arguments, true);
        // Stops here when nothing was printed, because front() on an empty vector is undefined.
        ASSERT_FALSE(run.lines.empty());
        EXPECT_THAT(run.lines.front(), HasSubstr(c.message));
        EXPECT_NE(run.exitStatus, 0);
    }
    std::filesystem::remove(scratch);
    std::filesystem::remove(deep);
}

// Covers two ways of losing stdout: /dev/full accepts the open but fails writes for lack of space,
// and ">&-" starts the launcher with stdout closed.
TEST(Launcher, HeadlessOutputThatCannotBeWrittenIsReportedAndEndsWithStatusFour) {
    const Kelvane::Testing::TempDirectory data("kelvane-launcher-data");
    const std::string launcher = std::string("'") + KELVANE_LAUNCHER + "' --headless --max-dialogs 1 --data-dir '" +
                                 data.path().string() + "' </dev/null";
    struct Case {
        std::string redirection;  // of stdout; stderr goes to the pipe
        std::string message;
    };
    const std::vector<Case> cases{
        {">/dev/full", "kelvane-launcher: cannot write the headless report to stdout (No space left on device); "
                       "stopping."},
        {">&-", "kelvane-launcher: stdout is closed; the headless front end writes its report there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirection);
        // The order matters. Stderr is first pointed at the pipe, and only then is stdout moved
        // away. The other way round, stderr would follow stdout and the message would be lost.
        const auto run = Shell(launcher + " 2>&1 " + c.redirection);
        EXPECT_THAT(run.lines, ::testing::Contains(c.message));
        EXPECT_EQ(run.exitStatus, 4);
    }
}

TEST(Launcher, ALogFileThatCannotBeWrittenIsReportedOnce) {
    Kelvane::Testing::TempDirectory dir;
    // A regular file where a parent directory is needed makes creating anything below it fail,
    // whatever the user's permissions are.
    const auto notADirectory = dir.Write("file", "");
    // The directory comes from the environment here, not from --data-dir, and the launcher must
    // carry on without its log. Only stderr reaches the lines.
    const auto run = Shell("XDG_DATA_HOME='" + (notADirectory / "data").string() + "' '" + KELVANE_LAUNCHER +
                           "' --headless --max-dialogs 2 </dev/null 2>&1 >/dev/null");
    EXPECT_EQ(run.exitStatus, 3) << "the run goes on without its log file";
    int reports = 0;
    for (const auto& line : run.lines) {
        // Counts the lines that begin with the warning, so a report repeated for each log entry
        // would fail the test.
        if (line.find("[Warning] The log file '" + (notADirectory / "data").string()) == 0) ++reports;
    }
    EXPECT_EQ(reports, 1);
}

TEST(Launcher, ADataDirectoryThatCannotBeMadeIsRefusedBeforeStarting) {
    Kelvane::Testing::TempDirectory dir;
    const auto data = dir.Write("file", "") / "data";
    const auto run =
        Shell(std::string("'") + KELVANE_LAUNCHER + "' --headless --data-dir '" + data.string() + "' </dev/null 2>&1");
    EXPECT_THAT(run.lines, ElementsAreArray({"kelvane-launcher: The data directory '" + data.string() +
                                             "' cannot be used: Not a directory."}));
    EXPECT_EQ(run.exitStatus, 2);
}

}  // namespace
