// Downloads interrupted the hard ways: the process killed with SIGKILL in the middle, and the disk full (a file
// size limit) under it. Both leave the cache consistent, and the next run finishes the file from where it stopped.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/FreeSpace.h"
#include "tests/Net/NetTestSupport.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kFileSize = 4 << 20;
constexpr std::uint64_t kHalf = kFileSize / 2;

class InterruptionTest : public ::testing::Test {
protected:
    InterruptionTest() { root.Write("main/" + hash, content); }

    // A child forked from this process while the test server's threads run may block for good on a lock one of
    // them held under the sanitizers' runtimes; the dev and clang builds run these tests.
    void SetUp() override {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "a child forked beside running threads may hang under the sanitizers";
#endif
    }

    Net::FileRequest Request() const {
        return {.url = server.Url("main/" + hash), .target = target, .expectedSize = kFileSize, .expectedSha256 = hash};
    }

    // Runs `body` in a forked child and returns what it wrote to the pipe once the child has exited.
    template <typename Body>
    static std::string InChild(Body body) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            const auto message = body();
            [[maybe_unused]] const auto written = ::write(ends[1], message.data(), message.size());
            ::_exit(0);
        }
        ::close(ends[1]);
        std::string message;
        char buffer[512];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<std::size_t>(got));
        ::close(ends[0]);
        ::waitpid(child, nullptr, 0);
        return message;
    }

    const std::string content = PatternBytes(kFileSize, 3);
    const std::string hash = Sha256Of(content);
    TempDirectory root{"kelvane-served"};
    TempDirectory cache{"kelvane-cache"};
    const std::filesystem::path target = cache / hash;
    FaultServer server{root.path()};
};

TEST_F(InterruptionTest, AKilledDownloadResumesWithARangeRequestInTheNextRun) {
    server.SetFault(Fault::Stall, kHalf);  // the child is mid-download for as long as the test needs
    const pid_t child = ::fork();
    if (child == 0) {
        Net::HttpClient client(TestSettings());
        bool done = false;
        client.Download(Request(), [&](Net::FetchResult) { done = true; });
        while (!done) client.Update();
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::filesystem::file_size(PartOf(target), error) != kHalf && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before the kill";
    ASSERT_EQ(std::filesystem::file_size(PartOf(target)), kHalf);
    EXPECT_TRUE(Exists(PartInfoOf(target)));
    EXPECT_FALSE(Exists(target));

    server.Heal();
    server.ClearLog();
    Net::HttpClient client(TestSettings());
    const auto resumed = DownloadNow(client, Request()).result;

    ASSERT_TRUE(resumed.succeeded) << resumed.error;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kHalf) + "-");
    EXPECT_FALSE(requests[0].ifRange.empty());
    EXPECT_EQ(requests[0].status, 206);
    EXPECT_EQ(server.BytesSent(), kFileSize - kHalf);
    EXPECT_EQ(resumed.resumedFrom, kHalf);
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_FALSE(Exists(PartOf(target)));
    EXPECT_FALSE(Exists(PartInfoOf(target)));
}

TEST_F(InterruptionTest, ADiskFullWriteFailsWithTheSystemsErrorAndTheNextTryFinishes) {
    constexpr rlim_t kLimit = 1 << 20;
    const auto error = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing us
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Net::HttpClient client(TestSettings());
        std::optional<Net::FetchResult> done;
        client.Download(Request(), [&](Net::FetchResult result) { done = std::move(result); });
        while (!done) client.Update();
        return done->succeeded ? std::string("succeeded") : done->error;
    });

    EXPECT_EQ(error, "Could not write " + PartOf(target).string() + ": File too large");
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(std::filesystem::file_size(PartOf(target)), kLimit) << "the part holds what was written";

    Net::HttpClient client(TestSettings());
    const auto finished = DownloadNow(client, Request()).result;
    ASSERT_TRUE(finished.succeeded) << finished.error;
    EXPECT_EQ(finished.resumedFrom, kLimit);
    EXPECT_EQ(ReadFile(target), content);
}

TEST(FreeSpaceTest, TooLittleRoomIsRefusedNamingBothSizes) {
    TempDirectory cache("kelvane-cache");
    const auto free = Net::FreeSpace(cache.path());
    EXPECT_GT(free, 0U);
    EXPECT_NO_THROW(Net::EnsureFreeSpace(cache.path(), free / 2));
    try {
        Net::EnsureFreeSpace(cache.path(), free + (std::uint64_t{1} << 40));
        ADD_FAILURE() << "a terabyte more than is free was accepted";
    } catch (const IOException& error) {
        EXPECT_THAT(error.Message(), HasSubstr("Not enough free space in " + cache.path().string()));
        EXPECT_THAT(error.Message(), HasSubstr(std::to_string(free + (std::uint64_t{1} << 40)) + " bytes"));
        EXPECT_THAT(error.Message(), HasSubstr(" are free"));
    }
    EXPECT_THROW(Net::FreeSpace(cache / "missing"), IOException);
}

}  // namespace
}  // namespace Kelvane::Testing
