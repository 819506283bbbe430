// The kelvane-cdn binary: its URL on the first line (port 0 picks one), static files with Content-Length, HEAD,
// one range per request with If-Range, ETag and Last-Modified; no path outside the root; a clean exit on
// SIGINT and SIGTERM; a port already in use is refused.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "tests/Net/NetTestSupport.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

using ::testing::HasSubstr;

// kelvane-cdn run as a child process for `root`, with the first line it printed (without its line break).
struct CdnProcess {
    explicit CdnProcess(const std::filesystem::path& root, std::vector<std::string> extra = {})
        : process(KELVANE_CDN, WithArguments({"--root", root.string(), "--port", "0", "--quiet"}, std::move(extra))) {
        if (process.WaitForLine("")) firstLine = process.Lines().front();
    }
    static std::vector<std::string> WithArguments(std::vector<std::string> arguments, std::vector<std::string> extra) {
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // Sends `signal` and returns the wait status.
    int Stop(int signal) { return process.Kill(signal); }

    ChildProcess process;
    std::string firstLine;
};

int PortOf(const std::string& url) {
    std::smatch match;
    return std::regex_search(url, match, std::regex(R"(^http://127\.0\.0\.1:(\d+)/$)")) ? std::stoi(match[1]) : 0;
}

// The status of a request sent exactly as written (no client tidies the path first).
int RawStatus(int port, const std::string& path) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs this process starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // No HTTP status is -1, so a failed connection cannot pass for an expected answer.
        return -1;
    }
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const auto sent = ::send(fd, request.data(), request.size(), 0);
    // One byte more than recv() may fill: the zero at the end terminates the text for sscanf().
    char reply[64] = {};
    // MSG_WAITALL waits for all 63 bytes or the end of the connection, so a status line that
    // arrives in pieces is still read whole. The request's "Connection: close" has the server end
    // the connection after a short reply.
    const auto got = ::recv(fd, reply, sizeof reply - 1, MSG_WAITALL);
    ::close(fd);
    int status = -1;
    if (got > 0) std::sscanf(reply, "HTTP/1.1 %d", &status);
    return status;
}

// Serves one known file from a root that also holds two symlinks leading out of it, one to a
// directory and one to a file. Both lead to a secret that really exists, so a 404 for them means a
// refusal and not a dangling link.
class KelvaneCdnTest : public ::testing::Test {
protected:
    KelvaneCdnTest() {
        root.Write("StandaloneLinux64/main/bundle.bin", content);
        outside.Write("secret.txt", "secret");
        std::filesystem::create_directory_symlink(outside.path(), root / "StandaloneLinux64/escape");
        std::filesystem::create_symlink(outside / "secret.txt", root / "StandaloneLinux64/main/link.txt");
    }

    const std::string content = PatternBytes(100000, 5);
    TempDirectory root{"kelvane-cdn-root"};
    TempDirectory outside{"kelvane-cdn-outside"};
};

TEST_F(KelvaneCdnTest, ServesFilesWithValidatorsHeadAndSingleRanges) {
    CdnProcess cdn(root.path());
    const int port = PortOf(cdn.firstLine);
    ASSERT_GT(port, 0) << "first line: " << cdn.firstLine;
    httplib::Client client("127.0.0.1", port);
    const std::string path = "/StandaloneLinux64/main/bundle.bin";

    const auto whole = client.Get(path.c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_TRUE(whole->body == content);
    EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    const auto etag = whole->get_header_value("ETag");
    const auto lastModified = whole->get_header_value("Last-Modified");
    EXPECT_THAT(etag, ::testing::MatchesRegex("\".+\""));
    EXPECT_THAT(lastModified, ::testing::EndsWith(" GMT"));

    const auto head = client.Head(path.c_str());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(head->get_header_value("ETag"), etag);
    EXPECT_TRUE(head->body.empty());

    struct RangeCase {
        const char* range;
        std::string ifRange;
        int status;
        std::string body;
        std::string contentRange;
    };
    const auto size = std::to_string(content.size());
    const RangeCase cases[] = {
        {"bytes=10-19", "", 206, content.substr(10, 10), "bytes 10-19/" + size},
        {"bytes=99990-", "", 206, content.substr(99990), "bytes 99990-99999/" + size},
        {"bytes=-7", "", 206, content.substr(content.size() - 7), "bytes 99993-99999/" + size},
        {"bytes=99000-200000", "", 206, content.substr(99000), "bytes 99000-99999/" + size},
        {"bytes=100000-", "", 416, "", "bytes */" + size},
        {"bytes=5-1", "", 416, "", ""},           // malformed
        {"bytes=0-1,5-6", "", 200, content, ""},  // several ranges: the whole file
        {"bytes=50000-", etag, 206, content.substr(50000), "bytes 50000-99999/" + size},
        {"bytes=50000-", lastModified, 206, content.substr(50000), "bytes 50000-99999/" + size},
        {"bytes=50000-", "\"stale\"", 200, content, ""},  // changed since: the whole file
    };
    for (const auto& row : cases) {
        httplib::Headers headers{{"Range", row.range}};
        if (!row.ifRange.empty()) headers.emplace("If-Range", row.ifRange);
        const auto answer = client.Get(path.c_str(), headers);
        ASSERT_TRUE(answer) << row.range;
        EXPECT_EQ(answer->status, row.status) << row.range << " " << row.ifRange;
        EXPECT_TRUE(answer->body == row.body)
            << row.range << " " << row.ifRange << ": " << answer->body.size() << " bytes";
        EXPECT_EQ(answer->get_header_value("Content-Range"), row.contentRange) << row.range << " " << row.ifRange;
    }
}

// Files that never change under their names are cached for a year; the version file for the lifetime asked.
TEST_F(KelvaneCdnTest, SendsTheCacheControlOfEachKindOfPackageFile) {
    const std::string bundle = std::string(64, 'a') + ".bundle";
    for (const auto* name : {"main.version", "main_1.0.manifest", bundle.c_str()})
        root.Write(std::string("StandaloneLinux64/main/") + name, "x");
    const std::string immutable = "public, max-age=31536000, immutable";
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
        std::string cacheControl;
    };
    const Case cases[] = {
        {{}, "main.version", "public, max-age=60"},
        {{"--version-max-age", "5"}, "main.version", "public, max-age=5"},
        {{"--version-max-age", "0"}, "main.version", "no-cache"},
        {{"--version-max-age", "5"}, "main_1.0.manifest", immutable},
        {{"--version-max-age", "5"}, bundle, immutable},
        {{}, "bundle.bin", "no-cache"},
    };
    for (const auto& row : cases) {
        CdnProcess cdn(root.path(), row.arguments);
        const int port = PortOf(cdn.firstLine);
        ASSERT_GT(port, 0) << "first line: " << cdn.firstLine;
        httplib::Client client("127.0.0.1", port);
        const auto path = "/StandaloneLinux64/main/" + row.file;
        for (const bool head : {false, true}) {
            const auto answer = head ? client.Head(path.c_str()) : client.Get(path.c_str());
            ASSERT_TRUE(answer) << row.file;
            EXPECT_EQ(answer->status, 200) << row.file;
            EXPECT_EQ(answer->get_header_value("Cache-Control"), row.cacheControl)
                << row.file << (head ? " (HEAD)" : " (GET)");
        }
        const auto missing = client.Get("/StandaloneLinux64/main/missing.version");
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        EXPECT_FALSE(missing->has_header("Cache-Control")) << "a missing file must not be cached as a year's answer";
    }
}

TEST_F(KelvaneCdnTest, NoPathLeavesTheRoot) {
    CdnProcess cdn(root.path());
    const int port = PortOf(cdn.firstLine);
    ASSERT_GT(port, 0);
    // The last part of the outside directory's path, so that climbing one level above the root and
    // down again names the real secret when both directories share a parent.
    const auto secret = outside.path().filename().string() + "/secret.txt";
    // The first row proves that the server answers ordinary paths, so the refusals after it mean
    // something. Dot-dot segments give 400 whether written plainly or percent-encoded in lower,
    // upper or mixed form. Links out of the root give the same 404 as a file that does not exist.
    const std::pair<std::string, int> cases[] = {
        {"/StandaloneLinux64/main/bundle.bin", 200},
        {"/../" + secret, 400},
        {"/StandaloneLinux64/../../" + secret, 400},
        {"/StandaloneLinux64/%2e%2e/%2e%2e/" + secret, 400},
        {"/StandaloneLinux64/%2E%2E/%2E%2E/" + secret, 400},
        {"/StandaloneLinux64/.%2e/.%2e/" + secret, 400},
        {"/StandaloneLinux64/escape/secret.txt", 404},  // a directory symlink out of the root
        {"/StandaloneLinux64/main/link.txt", 404},      // a file symlink out of the root
        {"/StandaloneLinux64/main", 404},               // directories are not listed
        {"/StandaloneLinux64/main/missing.bin", 404},
    };
    // Sent through RawStatus() because an ordinary client might resolve the dot segments itself,
    // and the server would then not see them.
    for (const auto& [path, status] : cases) EXPECT_EQ(RawStatus(port, path), status) << path;
}

TEST_F(KelvaneCdnTest, EachServerGetsItsOwnFreePortAndTheTransportDownloadsFromIt) {
    CdnProcess first(root.path());
    CdnProcess second(root.path());
    const int port = PortOf(first.firstLine);
    ASSERT_GT(port, 0);
    EXPECT_NE(PortOf(second.firstLine), port);

    TempDirectory cache("kelvane-cache");
    Net::HttpClient client(TestSettings());
    const auto done = DownloadNow(client, {.url = first.firstLine + "StandaloneLinux64/main/bundle.bin",
                                           .target = cache / "bundle.bin",
                                           .expectedSize = content.size(),
                                           .expectedSha256 = Sha256Of(content)})
                          .result;
    ASSERT_TRUE(done.succeeded) << done.error;
    EXPECT_EQ(ReadFile(cache / "bundle.bin"), content);
}

// Two servers on one port would split the requests between them: the second is refused, and the first keeps
// answering every request.
TEST_F(KelvaneCdnTest, APortInUseIsRefused) {
    CdnProcess first(root.path());
    const int port = PortOf(first.firstLine);
    ASSERT_GT(port, 0);
    const auto second = RunProgram(KELVANE_CDN, {"--root", root.path().string(), "--port", std::to_string(port)});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_THAT(second.output, HasSubstr("could not listen on 127.0.0.1 port " + std::to_string(port) +
                                         ": Address already in use (another server has it"));
    for (int request = 0; request < 8; ++request) {
        EXPECT_EQ(RawStatus(port, "/StandaloneLinux64/main/bundle.bin"), 200) << request;
    }
}

TEST(KelvaneCdnHelp, ShowsTheDefaults) {
    const auto help = RunProgram(KELVANE_CDN, {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_THAT(help.output, HasSubstr("INT:INT in [0 - 65535]=8080"));
    EXPECT_THAT(help.output, HasSubstr("TEXT=127.0.0.1"));
}

// Adds a signal number as the parameter, so the same test body runs once for each signal listed at
// the end.
class KelvaneCdnSignalTest : public KelvaneCdnTest, public ::testing::WithParamInterface<int> {};

TEST_P(KelvaneCdnSignalTest, ExitsCleanly) {
    CdnProcess cdn(root.path());
    // The port check also makes sure that the server has announced itself before the signal is
    // sent.
    ASSERT_GT(PortOf(cdn.firstLine), 0);
    const int status = cdn.Stop(GetParam());
    // An exit code has a meaning just for a process that exited by itself, so this is asserted
    // before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of exiting";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The last argument names the runs after their signals; without it they would be numbered 0 and 1.
INSTANTIATE_TEST_SUITE_P(Signals, KelvaneCdnSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) { return test.param == SIGINT ? "SIGINT" : "SIGTERM"; });

}  // namespace
}  // namespace Kelvane::Testing
