// The main job end to end: kelvane-launcher (headless) updates the sample game from a CDN, verifies and loads its
// code, enters it, and the game plays the scripted presses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/Launch/LaunchFixture.h"
#include "tests/Support/LoopbackPort.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/PtyProgram.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/SampleGame.h"

namespace LaunchTest {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

const std::vector<std::string> Play{"--press", "Canvas/Guess,Canvas/Quit"};

std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The game's own lines: its scene shown, the scripted guess answered, its goodbye in the log.
void ExpectThePlayedGame(const ProgramResult& run, const std::string& version) {
    const auto lines = Lines(run.output);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(lines, Contains("game: entry point called")) << run.output;
    EXPECT_THAT(lines, Contains("Canvas/Version: v0.1.0, game " + version));
    EXPECT_THAT(lines, Contains("Canvas/Greeting: " + Kelvane::Testing::SampleGreeting()));
    // Protected under the launcher's static key and the package's dynamic key, decrypted by the game.
    EXPECT_THAT(lines, Contains("Canvas/Perks: 欢迎回来: 3 lives, score x1.5"));
    EXPECT_THAT(lines, Contains("Canvas/Platform: Platform: StandaloneLinux64"));
    EXPECT_THAT(lines, Contains("press: Canvas/Guess"));
    EXPECT_THAT(lines, Contains("Canvas/History: Your guesses: 5 (8 bytes saved)"));
    EXPECT_THAT(lines, Contains(MatchesRegex("Canvas/Status: (Higher than 5|Lower than 5|Found 5 in 1 try!)")));
    EXPECT_THAT(lines, Contains("press: Canvas/Quit"));
    EXPECT_THAT(lines, Contains("[Info] Thanks for playing"));
}

void ExpectNoDownload(const ProgramResult& run) {
    EXPECT_THAT(Lines(run.output), Not(Contains(StartsWith("dialog:")))) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("正在下载")));
}

class MainJobTest : public LaunchFixture {};

TEST_F(MainJobTest, ColdLaunchAsksDownloadsAndPlaysTheGame) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    const auto run = Launch(cdn.Url(), Play);
    EXPECT_THAT(Lines(run.output),
                Contains(AllOf(StartsWith("dialog: 提示 | 需要下载 3 个文件，总大小 "), HasSubstr("[下载] [Cancel]"))));
    EXPECT_THAT(Lines(run.output), Contains("answer: ok"));
    ExpectThePlayedGame(run, "1.0");
    EXPECT_EQ(CachedBundles(), 3U);
}

// Threads of a running process, counted in /proc; 0 once it has gone.
std::size_t ThreadsOf(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) return 0;
    return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// The thread sanitizer's runtime starts a background thread of its own with the program's first thread.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t SanitizerThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::size_t SanitizerThreads = 1;
#else
constexpr std::size_t SanitizerThreads = 0;
#endif
#else
constexpr std::size_t SanitizerThreads = 0;
#endif

TEST_F(MainJobTest, AColdLaunchRunsOnAtMostSixThreadsFromTheStartToTheGame) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    Kelvane::Testing::ChildProcess launcher(KELVANE_LAUNCHER, LaunchArguments(cdn.Url(), Play));
    // Sampled every few milliseconds while the launcher downloads, loads and plays, until the last press.
    std::size_t most = 0;
    bool played = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!played && std::chrono::steady_clock::now() < deadline) {
        most = std::max(most, ThreadsOf(launcher.Pid()));
        played = launcher.WaitForLine("press: Canvas/Quit", std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(played) << "the game did not end within a minute; its output:\n"
                        << ::testing::PrintToString(launcher.Lines());
    EXPECT_THAT(launcher.Lines(), Contains("game: entry point called"));
    EXPECT_GE(most, 2U) << "no sample saw the launcher running";
    EXPECT_LE(most, 6U + SanitizerThreads);
    EXPECT_EQ(launcher.Finish(), 0);
}

TEST_F(MainJobTest, WarmLaunchGoesStraightToTheGame) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    ASSERT_EQ(Launch(cdn.Url()).exitCode, 0);
    const auto warm = Launch(cdn.Url(), Play);
    ExpectNoDownload(warm);
    ExpectThePlayedGame(warm, "1.0");
}

TEST_F(MainJobTest, WithTheCdnStoppedTheRecordedVersionStillReachesTheGame) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    ASSERT_EQ(Launch(cdn.Url()).exitCode, 0);
    cdn.Stop();
    const auto offline = Launch(cdn.Url(), Play);
    ExpectNoDownload(offline);
    ExpectThePlayedGame(offline, "1.0");
    EXPECT_THAT(offline.output, HasSubstr("已使用本地缓存清单版本 1.0 在弱联网模式下启动游戏。"));
    // The player is told: the status line says the game starts offline, and each stage after it says so too.
    EXPECT_THAT(Lines(offline.output), Contains("status: 服务器不可用，离线启动本地版本 1.0"));
    EXPECT_THAT(Lines(offline.output), Contains("status: 正在加载场景...（离线）"));
}

// A wrong port, a wrong package name or a wrong path on the first run: the dialog keeps its text and adds the
// cause; Player.log records the URL, the status and the error.
TEST_F(MainJobTest, FirstRunFailuresShowTheirCauseAndLogTheRequest) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    const std::string nothing = "http://127.0.0.1:" + std::to_string(Kelvane::Testing::UnusedLoopbackPort()) + "/";
    struct Case {
        const char* name;
        std::string server;
        std::vector<std::string> more;
        std::string url;  // of the file asked first: the release record, the sample naming a release key
        std::string cause;
        std::string status;
    };
    const std::vector<Case> cases{
        {"wrong port",
         nothing,
         {},
         nothing + "StandaloneLinux64/main/main.release",
         "connection refused (" + nothing + "StandaloneLinux64/main/main.release); nothing listens there",
         "no HTTP answer"},
        {"wrong package name",
         cdn.Url(),
         {"--packageName", "mian"},
         cdn.Url() + "StandaloneLinux64/mian/mian.release",
         "HTTP 404 Not Found for the release record (" + cdn.Url() +
             "StandaloneLinux64/mian/mian.release): unknown package 'mian' on that server",
         "HTTP 404 Not Found"},
        {"wrong path",
         cdn.Url() + "game/",
         {},
         cdn.Url() + "game/StandaloneLinux64/main/main.release",
         "HTTP 404 Not Found for the release record (" + cdn.Url() + "game/StandaloneLinux64/main/main.release)",
         "HTTP 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data);
        const auto run = Launch(c.server, c.more);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_THAT(Lines(run.output),
                    Contains(AllOf(
                        StartsWith("dialog: 警告 | 没有找到本地资源版本记录，需要联网更新资源！ / Cause: " + c.cause),
                        EndsWith(" | [OK]"))))
            << run.output;
        EXPECT_THAT(Kelvane::Testing::ReadText(data / "Player.log"),
                    HasSubstr("failed: URL " + c.url + ", status " + c.status + ", error: Package '"));
    }
}

TEST_F(MainJobTest, ASecondVersionDownloadsOnlyTheChangedBundle) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    ASSERT_EQ(Launch(cdn.Url()).exitCode, 0);
    BuildSample("2.0");  // the code image carries the version: its bundle alone changes
    const auto update = Launch(cdn.Url(), Play);
    EXPECT_THAT(Lines(update.output), Contains(StartsWith("dialog: 提示 | 需要下载 1 个文件，总大小 ")));
    ExpectThePlayedGame(update, "2.0");
    EXPECT_EQ(CachedBundles(), 4U);
}

// Under a file-size limit (as some process supervisors set) a bundle write past it fails with EFBIG: reported in the
// dialog like a full disk, the attempt starts again, and a later run without the limit finishes the download.
TEST_F(MainJobTest, AWriteRefusedForTheFileSizeLimitIsReportedAndTheNextRunFinishes) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    const auto limited = LaunchUnder({"prlimit", "--fsize=4096:4096", "--"}, cdn.Url());
    EXPECT_EQ(limited.exitCode, 3) << "not ended by SIGXFSZ, but given up after the dialogs: " << limited.output;
    EXPECT_THAT(Lines(limited.output), Contains(AllOf(StartsWith("dialog: 警告 | Package 'main': the bundle '"),
                                                      HasSubstr(".bundle.part: File too large | [OK]"))))
        << limited.output;
    EXPECT_THAT(limited.output, Not(HasSubstr("game: entry point called")));

    const auto next = Launch(cdn.Url(), Play);
    ExpectThePlayedGame(next, "1.0");
    EXPECT_EQ(CachedBundles(), 3U);
}

TEST_F(MainJobTest, GameCodeSignedWithAnotherKeyIsNeverRun) {
    const auto other = temp / "other";
    std::filesystem::create_directories(other);
    const auto made =
        Kelvane::Testing::RunProgram(KELVANE_PACK, {"signing-keygen", "--private", (other / "key.pem").string(),
                                                    "--public", (other / "key.pub").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    BuildSample("1.0", {"--signing-key", (other / "key.pem").string()});
    Cdn cdn(out / "server");
    const auto run = Launch(cdn.Url(), Play);
    EXPECT_EQ(run.exitCode, 3) << run.output;  // every attempt is refused until --max-dialogs ends the run
    EXPECT_THAT(run.output, HasSubstr("The game code signature does not verify against the publisher's public key. "
                                      "The game code is not loaded."));
    EXPECT_THAT(run.output, Not(HasSubstr("game: entry point called")));
    EXPECT_THAT(run.output, Not(HasSubstr("Number Hunt")));
    EXPECT_THAT(run.output, Not(HasSubstr("Canvas/Greeting")));
    // One line per failure on stderr; the stack trace only in the log file.
    EXPECT_THAT(Lines(run.output), Contains(AllOf(StartsWith("[Error] "), HasSubstr("(the rest is in the log file)"))));
    EXPECT_THAT(Lines(run.output), Not(Contains(StartsWith("  at "))));
    EXPECT_THAT(Lines(Kelvane::Testing::ReadText(data / "Player.log")), Contains(StartsWith("  at ")));
}

TEST_F(MainJobTest, ColdLaunchFromNginx) {
    if (!Kelvane::Testing::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    BuildSample("1.0");
    Kelvane::Testing::NginxServer nginx(out / "server");
    const auto run = Launch(nginx.Url(""), Play);
    EXPECT_THAT(Lines(run.output), Contains(StartsWith("dialog: 提示 | 需要下载 3 个文件，总大小 ")));
    ExpectThePlayedGame(run, "1.0");
    EXPECT_EQ(CachedBundles(), 3U);
}

// A game of one's own: kelvane-pack new, kelvane-pack game, the local CDN, the launcher with the project's own
// launcher.json; no file copied by hand. Then a changed game as version 2.0.
TEST_F(MainJobTest, AGameOfOnesOwnGoesFromKelvanePackNewToALaunchedGame) {
    const auto project = temp / "mygame";
    const auto made = Kelvane::Testing::RunProgram(KELVANE_PACK, {"new", project.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto build = [&](const std::string& version) {
        const auto built = Kelvane::Testing::RunProgram(
            KELVANE_PACK, {"game", project.string(), "--out", out.string(), "--version", version});
        ASSERT_EQ(built.exitCode, 0) << built.output;
    };
    build("1.0");
    Cdn cdn(out / "server");
    config = project / "launcher.json";
    const auto first = Launch(cdn.Url(), {"--press", "Canvas/Quit"});
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_THAT(Lines(first.output), Contains(StartsWith("dialog: 提示 | 需要下载 3 个文件，总大小 ")));
    EXPECT_THAT(Lines(first.output), Contains("Canvas/Title: Hello from my game, version 1.0"));
    EXPECT_THAT(Lines(first.output), Contains("press: Canvas/Quit"));
    EXPECT_THAT(Lines(first.output), Contains("[Info] Goodbye"));

    const auto script = project / "src/EntryPoint.lua";
    auto text = Kelvane::Testing::ReadText(script);
    text.replace(text.find("Hello from my game"), 18, "Hello again");
    std::ofstream(script, std::ios::trunc) << text;
    build("2.0");
    const auto second = Launch(cdn.Url(), {"--press", "Canvas/Quit"});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_THAT(Lines(second.output), Contains(StartsWith("dialog: 提示 | 需要下载 1 个文件，总大小 ")));
    EXPECT_THAT(Lines(second.output), Contains("Canvas/Title: Hello again, version 2.0"));
}

// A package built without one of its required parts is refused at the stage that needs it, naming the part.
TEST_F(MainJobTest, APackageThatLacksARequiredPartIsRefusedNamingIt) {
    const auto project = temp / "mygame";
    ASSERT_EQ(Kelvane::Testing::RunProgram(KELVANE_PACK, {"new", project.string()}).exitCode, 0);
    const auto built = Kelvane::Testing::RunProgram(
        KELVANE_PACK, {"game", project.string(), "--out", out.string(), "--version", "1.0"});
    ASSERT_EQ(built.exitCode, 0) << built.output;
    config = project / "launcher.json";
    struct Case {
        std::string location;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"Assets/HotUpdate/Compiled/AOT.bytes", "has no assembly list at 'Assets/HotUpdate/Compiled/AOT.bytes' (the "
                                                "boot setting aotDllListFilePath)."},
        {"Assets/HotUpdate/Shadrel/DynamicSecretKey.bytes",
         "has no dynamic key text asset at 'Assets/HotUpdate/Shadrel/DynamicSecretKey.bytes' (the boot setting "
         "dynamicSecretKeyPath)."},
        {"Assets/HotUpdate/Compiled/HotUpdate.Code.dll.bytes",
         "has no game code asset at 'Assets/HotUpdate/Compiled/HotUpdate.Code.dll.bytes' (the boot setting "
         "hotCodeName)."},
        {"Assets/HotUpdate/Compiled/HotUpdate.Code.dll.sig.bytes",
         "has no signature of the game code at 'Assets/HotUpdate/Compiled/HotUpdate.Code.dll.sig.bytes'."},
        {"Assets/HotUpdate/Main/Scene/Game.zeltra",
         "has no first scene at 'Assets/HotUpdate/Main/Scene/Game.zeltra' (the boot setting selectedHotScene)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const auto source = temp / "lacking";
        const auto server = temp / "lacking-server";
        std::filesystem::remove_all(source);
        std::filesystem::remove_all(server);
        std::filesystem::remove_all(data);
        std::filesystem::copy(out / "work/package", source, std::filesystem::copy_options::recursive);
        ASSERT_TRUE(std::filesystem::remove(source / c.location));
        const auto package = Kelvane::Testing::RunProgram(
            KELVANE_PACK, {"build", source.string(), "--out", server.string(), "--version", "1.0", "--scheme",
                           "chacha20", "--config", (project / "keys/ChaCha20Config.asset.json").string(),
                           "--release-key", (project / "keys/Release.pem").string()});
        ASSERT_EQ(package.exitCode, 0) << package.output;
        Cdn cdn(server);
        const auto run = Launch(cdn.Url());
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_THAT(Lines(run.output), Contains(AllOf(StartsWith("dialog: 错误 | "), HasSubstr(c.refusal))))
            << run.output;
        EXPECT_THAT(run.output, Not(HasSubstr("game: entry point called")));
    }
}

// scripts/run with the tools of this build: a plain run after publishing 2.0 builds 2.0 again, an older version is
// refused before anything is built, and --cdn none shows the offline start from the recorded version.
TEST_F(MainJobTest, ScriptsRunNeverLowersThePublishedVersionAndShowsTheOfflineStart) {
    const auto bin = std::filesystem::path(KELVANE_LAUNCHER).parent_path().parent_path();
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"KELVANE_RUN_BIN=" + bin.string(), (SourceDir() / "scripts/run").string(),
                                             "--out", out.string()});
        arguments.insert(arguments.end(), {"--headless", "--max-dialogs", "3", "--press", "Canvas/Quit"});
        return Kelvane::Testing::RunProgram("env", arguments);
    };
    const auto versionFile = out / "server/StandaloneLinux64/main/main.version";
    const auto published = run({"--version", "2.0"});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    EXPECT_THAT(Lines(published.output), Contains("Canvas/Version: v0.1.0, game 2.0"));

    const auto plain = run({});
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_THAT(Lines(plain.output), Contains("Canvas/Version: v0.1.0, game 2.0"));
    EXPECT_EQ(Kelvane::Testing::ReadText(versionFile), "2.0");

    const auto older = run({"--version", "1.0"});
    EXPECT_EQ(older.exitCode, 2) << older.output;
    EXPECT_THAT(older.output, HasSubstr("publishes version 2.0; building 1.0 would send clients back to it"));
    EXPECT_EQ(Kelvane::Testing::ReadText(versionFile), "2.0");

    const auto offline = run({"--cdn", "none"});
    EXPECT_EQ(offline.exitCode, 0) << offline.output;
    EXPECT_THAT(Lines(offline.output), Contains("status: 服务器不可用，离线启动本地版本 2.0"));
    EXPECT_THAT(Lines(offline.output), Contains("press: Canvas/Quit"));
}

// The version is written into the game code: anything but a package name is refused before a file is made.
TEST_F(MainJobTest, TheSampleBuildRefusesAVersionThatIsNotAName) {
    for (const std::string version : {"1\"x", "2.0\nreturn", "..", "a/b"}) {
        const auto built =
            Kelvane::Testing::RunProgram((SourceDir() / "samples/game/build").string(),
                                         {"--pack", KELVANE_PACK, "--out", out.string(), "--version", version});
        EXPECT_EQ(built.exitCode, 2) << version << ": " << built.output;
        EXPECT_THAT(built.output, HasSubstr("is not letters, digits, '.', '_' and '-'")) << version;
        EXPECT_FALSE(std::filesystem::exists(out / "server")) << version;
    }
}

// The terminal front end: the boot screen, the prompt, then the game's scene drawn from its widgets and played
// with the keys.
TEST_F(MainJobTest, TheTerminalShowsTheGameAndPlaysItWithTheKeys) {
    BuildSample("1.0");
    Cdn cdn(out / "server");
    Kelvane::Testing::PtyProgram launcher(
        KELVANE_LAUNCHER, 24, 80,
        {"--terminal", "--config", (SourceDir() / "samples/game/launcher.json").string(), "--resources",
         (out / "Resources").string(), "--data-dir", data.string(), "--defaultHostServer", cdn.Url()});
    ASSERT_TRUE(launcher.Started());
    ASSERT_TRUE(launcher.WaitFor("开始游戏")) << launcher.Output();
    launcher.Send("\r");
    ASSERT_TRUE(launcher.WaitFor("开始下载")) << launcher.Output();
    launcher.Send("\r");  // on 下载, the chosen button
    ASSERT_TRUE(launcher.WaitFor(Kelvane::Testing::SampleGreeting())) << launcher.Output();
    ASSERT_TRUE(launcher.WaitFor("[ Quit ]")) << "the buttons show once the round is ready: " << launcher.Output();
    EXPECT_TRUE(launcher.WaitFor("Enter: press")) << launcher.Output();
    launcher.Send("\t\t\r");    // from Lower past Higher to Guess: the verdict is logged
    launcher.Send("\033OC\r");  // → (in keypad mode) on to Quit
    const int status = launcher.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status << launcher.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto log = Lines(Kelvane::Testing::ReadText(data / "Player.log"));
    EXPECT_THAT(log, Contains(MatchesRegex(".*\\[Info\\] (Higher than 5|Lower than 5|Found 5 in 1 try!)")));
    EXPECT_THAT(log, Contains(HasSubstr("[Info] Thanks for playing")));
}

}  // namespace
}  // namespace LaunchTest
