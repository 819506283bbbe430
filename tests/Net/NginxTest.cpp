// The transport against a real web server: nginx on a loopback port serving a package tree, with parallel
// downloads and resumes whose If-Range nginx judges itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Net/PartialDownload.h"
#include "tests/Net/NetTestSupport.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

// Serves a small tree of hash-named files from nginx, downloads them with HttpClient, and reads
// nginx's access log to see what was asked for and how much was sent. The fixture writes the files
// and builds requests carrying each one's size and SHA-256. One test runs all the downloads
// through a single client. The other fetches a file to learn its ETag, plants a half-finished
// part, and checks whether the next download continues it or starts again.
constexpr const char* kPackage = "StandaloneLinux64/main/";

class NginxTest : public ::testing::Test {
protected:
    // Sizes run from 150000 to 900000 bytes with seeds 20 to 25. Members are constructed before
    // this body runs, so nginx already has its root when the files are written into it.
    NginxTest() {
        for (unsigned file = 0; file < 6; ++file) {
            files.push_back(PatternBytes((file + 1) * 150000, file + 20));
            root.Write(kPackage + Sha256Of(files.back()), files.back());
        }
    }

    Net::FileRequest RequestFor(const std::string& content) const {
        const auto hash = Sha256Of(content);
        return {.url = nginx.Url(kPackage + hash),
                .target = cache / hash,
                .expectedSize = content.size(),
                .expectedSha256 = hash};
    }

    std::vector<std::string> files;
    TempDirectory root{"kelvane-nginx-root"};
    TempDirectory cache{"kelvane-cache"};
    NginxServer nginx{root.path()};
};

TEST_F(NginxTest, DownloadsAPackagesFilesAtOnceAndVerifiesEach) {
    Net::HttpClient client(TestSettings());
    std::vector<Net::FetchResult> results;
    for (const auto& content : files) {
        client.Download(RequestFor(content), [&](Net::FetchResult result) { results.push_back(std::move(result)); });
    }
    RunFramesUntil(client, [&] { return results.size() == files.size(); });
    for (const auto& result : results) EXPECT_TRUE(result.succeeded) << result.error;
    for (const auto& content : files) EXPECT_TRUE(ReadFile(cache / Sha256Of(content)) == content);
    const auto log = nginx.AccessLog();
    EXPECT_EQ(log.size(), files.size());
    // The last quoted field is the request's Range, so a dash shows that a fresh download asked
    // for the whole file.
    for (const auto& line : log) EXPECT_THAT(line, ::testing::MatchesRegex("GET /.* 200 [0-9]+ \"-\""));
}

struct ResumeCase {
    const char* name;
    bool validatorMatches;  // the part's recorded ETag is the one nginx serves now
    int status;             // what nginx answers the Range + If-Range request with
};

void PrintTo(const ResumeCase& row, std::ostream* out) { *out << row.name; }

class NginxResumeTest : public NginxTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(NginxResumeTest, APartIsContinuedOnlyWhileNginxServesTheSameContent) {
    const auto& content = files[3];
    const auto request = RequestFor(content);
    Net::HttpClient client(TestSettings());
    const auto served = FetchNow(client, {.url = request.url});
    ASSERT_TRUE(served.succeeded) << served.error;
    ASSERT_FALSE(served.etag.empty());

    const std::uint64_t kept = content.size() / 2;
    {
        Net::PartialDownload earlier(request.target);  // what an interrupted run leaves behind
        // nginx forms its ETag from the modification time and length in hex; 600000 bytes gives
        // 927c0, so "0-0" cannot match. The full length is recorded although only half is written.
        ASSERT_EQ(earlier.Restart({GetParam().validatorMatches ? served.etag : "\"0-0\"", "", content.size()}), 0);
        ASSERT_EQ(earlier.Write(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), kept)), 0);
    }
    const auto result = DownloadNow(client, request).result;

    ASSERT_TRUE(result.succeeded) << result.error;
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.resumedFrom, GetParam().status == 206 ? kept : 0U);
    EXPECT_TRUE(ReadFile(request.target) == content);
    // With 300000 of 600000 bytes kept, a 206 sends the remaining 300000 and a 200 sends all
    // 600000. The log shows the Range in both cases, because the client asks before it knows
    // whether the validator holds.
    const auto sent = GetParam().status == 206 ? content.size() - kept : content.size();
    EXPECT_EQ(nginx.AccessLog().back(), "GET /" + std::string(kPackage) + Sha256Of(content) + " " +
                                            std::to_string(GetParam().status) + " " + std::to_string(sent) +
                                            " \"bytes=" + std::to_string(kept) + "-\"");
}

INSTANTIATE_TEST_SUITE_P(Validators, NginxResumeTest,
                         ::testing::Values(ResumeCase{"SameContent", true, 206}, ResumeCase{"Changed", false, 200}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace Kelvane::Testing
