// The transport against a real nginx over HTTPS with HTTP/2, certificates made for the test: what a CDN's edge does
// to a download. A certificate the launcher does not trust is refused naming the host; a connection killed
// mid-body is resumed with a Range request by the next try; a server that trickles is given up by the minimum rate;
// many requests share one connection as streams, while an HTTP/1.1 server gets one connection a transfer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "tests/Net/NetTestSupport.h"
#include "tests/Support/LinkProfile.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kFileSize = 1'500'000;

const TestCertificates& Certificates() {
    static const TestCertificates certificates({"127.0.0.1"});
    return certificates;
}

struct SecureCase {
    const char* name;
    const char* certificate;  // which of the test certificates nginx shows
    long slowBytesPerSecond;  // the rate of the slow location the download uses
    // Done to the server while the first try receives; empty: nothing.
    std::function<void(NginxServer&)> midBody;
    Net::TransferErrorKind kind;        // of the first try's failure; None: it succeeds
    std::vector<std::string> errorHas;  // "{host}" is the server's host and port
    bool retryResumes;                  // a second try against a healthy server asks for the rest with Range
};

void PrintTo(const SecureCase& row, std::ostream* out) { *out << row.name; }

const SecureCase kCases[] = {
    {"TrustedCertificate", "server", 32L << 20, {}, Net::TransferErrorKind::None, {}, false},
    {"CertificateFromAnotherCa",
     "other",
     32L << 20,
     {},
     Net::TransferErrorKind::Certificate,
     {"The HTTPS certificate of {host} was refused", "unable to get local issuer certificate", "caBundle"},
     false},
    {"ExpiredCertificate",
     "expired",
     32L << 20,
     {},
     Net::TransferErrorKind::Certificate,
     {"The HTTPS certificate of {host} was refused", "certificate has expired"},
     false},
    {"ConnectionResetMidBodyOverHttp2",
     "server",
     1'000'000,
     [](NginxServer& nginx) { nginx.KillAndRestart(); },
     Net::TransferErrorKind::Network,
     {"for https://{host}/"},
     true},
    {"ServerBelowTheMinimumRate",
     "server",
     20'000,
     {},
     Net::TransferErrorKind::TooSlow,
     {"Transfer too slow: fewer than 100000 bytes a second for 1 seconds from {host}"},
     true},
};

class SecureTransportTest : public ::testing::TestWithParam<SecureCase> {
protected:
    TempDirectory root{"kelvane-secure-root"};
    TempDirectory cache{"kelvane-secure-cache"};
};

TEST_P(SecureTransportTest, RefusesOrResumesAsTheServerDeserves) {
    const auto& c = GetParam();
    const auto content = PatternBytes(kFileSize, 3);
    root.Write("file.bin", content);
    NginxServer nginx(root.path(), NginxOptions{.certificate = Certificates().Certificate(c.certificate),
                                                .key = Certificates().Key(c.certificate),
                                                .http2 = true,
                                                .slowBytesPerSecond = c.slowBytesPerSecond});
    auto settings = TestSettings();
    settings.caBundle = Certificates().Ca().string();
    if (c.kind == Net::TransferErrorKind::TooSlow) {  // bytes keep coming, too few of them
        settings.stallSeconds = 10;
        settings.minBytesPerSecond = 100'000;
        settings.minRateWindowSeconds = 1;
    }
    Net::HttpClient client(settings);
    const Net::FileRequest request{.url = nginx.SlowUrl("file.bin"),
                                   .target = cache / "file.bin",
                                   .expectedSize = content.size(),
                                   .expectedSha256 = Sha256Of(content)};

    std::optional<Net::FetchResult> first;
    bool interrupted = false;
    client.Download(
        request, [&](Net::FetchResult result) { first = std::move(result); },
        [&](const Net::FetchProgress& progress) {
            if (c.midBody && !interrupted && progress.bytesReceived >= kFileSize / 4) {
                interrupted = true;
                c.midBody(nginx);
            }
        });
    RunFramesUntil(client, [&] { return first.has_value(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(interrupted, static_cast<bool>(c.midBody)) << "the first try ended before the server was interrupted";
    const auto host = "127.0.0.1:" + std::to_string(nginx.Port());
    if (c.kind == Net::TransferErrorKind::None) {
        EXPECT_TRUE(first->succeeded) << first->error;
        EXPECT_TRUE(ReadFile(request.target) == content) << "the file is not the served one";
        EXPECT_THAT(nginx.Protocols(), ::testing::Each(std::string("HTTP/2.0")));
        EXPECT_THAT(nginx.TlsVersions(), ::testing::Each(std::string("TLSv1.3"))) << "a handshake of one round trip";
        return;
    }
    EXPECT_FALSE(first->succeeded);
    EXPECT_EQ(first->kind, c.kind) << first->error;
    for (auto part : c.errorHas) {
        if (const auto at = part.find("{host}"); at != std::string::npos) part.replace(at, 6, host);
        EXPECT_THAT(first->error, HasSubstr(part));
    }
    EXPECT_FALSE(std::filesystem::exists(request.target)) << "a file that failed has its target's name";
    if (!c.retryResumes) return;

    auto healthySettings = TestSettings();
    healthySettings.caBundle = settings.caBundle;
    Net::HttpClient healthy(healthySettings);
    auto retry = request;
    retry.url = nginx.Url("file.bin");  // at full speed
    const auto second = DownloadNow(healthy, retry);
    EXPECT_TRUE(second.result.succeeded) << second.result.error;
    EXPECT_GT(second.result.resumedFrom, 0U) << "the retry started from zero";
    EXPECT_EQ(second.result.status, 206);
    EXPECT_TRUE(ReadFile(request.target) == content) << "the file is not the served one";
}

INSTANTIATE_TEST_SUITE_P(Servers, SecureTransportTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Many requests at once: over HTTP/2 they share one connection; an HTTP/1.1 server gets one connection a
// transfer, never more than the limit.
TEST(SecureTransportConnections, HttpTwoSharesOneConnectionAndHttpOneKeepsItsLimit) {
    struct Case {
        const char* name;
        bool http2;
        std::size_t mostConnections;
        const char* protocol;
    };
    for (const auto& c : {Case{"HTTP/2", true, 1, "HTTP/2.0"}, Case{"HTTP/1.1", false, 4, "HTTP/1.1"}}) {
        SCOPED_TRACE(c.name);
        TempDirectory root{"kelvane-streams-root"};
        TempDirectory cache{"kelvane-streams-cache"};
        for (int i = 0; i < 40; ++i) root.Write("f" + std::to_string(i), PatternBytes(20'000, i));
        NginxServer nginx(
            root.path(),
            NginxOptions{.certificate = Certificates().Certificate(), .key = Certificates().Key(), .http2 = c.http2});
        auto settings = TestSettings();
        settings.caBundle = Certificates().Ca().string();
        settings.maxConcurrentTransfers = 4;
        settings.maxStreamsInFlight = 40;
        Net::HttpClient client(settings);
        int succeeded = 0;
        int ended = 0;
        for (int i = 0; i < 40; ++i) {
            const auto name = "f" + std::to_string(i);
            client.Download({.url = nginx.Url(name), .target = cache / name, .expectedSize = 20'000},
                            [&](Net::FetchResult result) {
                                ++ended;
                                succeeded += result.succeeded ? 1 : 0;
                            });
        }
        RunFramesUntil(client, [&] { return ended == 40; });
        EXPECT_EQ(succeeded, 40);
        EXPECT_GE(nginx.ConnectionCount(), 1U);
        EXPECT_LE(nginx.ConnectionCount(), c.mostConnections);
        EXPECT_THAT(nginx.Protocols(), ::testing::Each(std::string(c.protocol)));
    }
}

}  // namespace
}  // namespace Kelvane::Testing
