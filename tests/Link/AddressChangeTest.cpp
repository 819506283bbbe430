// A phone that changes networks mid-download, over the 4g profile: the client's address goes away for longer than
// the stall limit and comes back. The interrupted try fails as a stall and keeps its part; the next try, from the
// same client, asks for the rest with a Range request and completes the verified file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/Net/NetTestSupport.h"
#include "tests/Support/LinkProfile.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/TempDirectory.h"

namespace LinkTest {
namespace {

using Kelvane::Testing::DownloadNow;
using Kelvane::Testing::LinkProfile;
using Kelvane::Testing::NetworkNamespaceScope;
using Kelvane::Testing::NginxOptions;
using Kelvane::Testing::NginxServer;
using Kelvane::Testing::PatternBytes;
using Kelvane::Testing::ReadFile;
using Kelvane::Testing::RunFramesUntil;
using Kelvane::Testing::Sha256Of;
using Kelvane::Testing::TempDirectory;
using Kelvane::Testing::TestCertificates;
using Kelvane::Testing::TestSettings;

TEST(AddressChangeTest, AnInterruptedDownloadResumesWithARangeOnceTheAddressIsBack) {
    constexpr std::size_t kSize = 1'200'000;
    std::optional<LinkProfile> link;
    ASSERT_NO_THROW(link.emplace("4g"));
    const TestCertificates certificates({link->ServerAddress()});
    TempDirectory root{"kelvane-address-root"};
    TempDirectory cache{"kelvane-address-cache"};
    const auto content = PatternBytes(kSize, 5);
    root.Write("file.bin", content);
    NginxServer nginx(root.path(), NginxOptions{.address = link->ServerAddress(),
                                                .launchPrefix = link->OnServer({}),
                                                .certificate = certificates.Certificate(),
                                                .key = certificates.Key(),
                                                .http2 = true,
                                                .slowBytesPerSecond = 300'000});
    const NetworkNamespaceScope onClient(link->ClientNamespace());
    auto settings = TestSettings();
    settings.stallSeconds = 3;
    settings.caBundle = certificates.Ca().string();
    Kelvane::Net::HttpClient client(settings);
    const Kelvane::Net::FileRequest request{.url = nginx.SlowUrl("file.bin"),
                                            .target = cache / "file.bin",
                                            .expectedSize = kSize,
                                            .expectedSha256 = Sha256Of(content)};

    std::optional<Kelvane::Net::FetchResult> first;
    bool dropped = false;
    client.Download(
        request, [&](Kelvane::Net::FetchResult result) { first = std::move(result); },
        [&](const Kelvane::Net::FetchProgress& progress) {
            if (dropped || progress.bytesReceived < kSize / 4) return;
            dropped = true;
            link->DropClientAddress();
        });
    RunFramesUntil(client, [&] { return first.has_value(); });
    link->RestoreClientAddress();
    ASSERT_TRUE(dropped) << "the download ended before the address went away";
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->succeeded);
    EXPECT_EQ(first->kind, Kelvane::Net::TransferErrorKind::Network);
    EXPECT_THAT(first->error, ::testing::HasSubstr("No data received for 3 seconds"));

    const auto second = DownloadNow(client, request);
    EXPECT_TRUE(second.result.succeeded) << second.result.error;
    EXPECT_EQ(second.result.status, 206);
    EXPECT_GE(second.result.resumedFrom, kSize / 4);
    EXPECT_TRUE(ReadFile(request.target) == content) << "the file is not the served one";
    const auto log = nginx.AccessLog();
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log.back(), ::testing::MatchesRegex("GET /slow/file.bin 206 [0-9]+ \"bytes=[0-9]+-\""));
}

}  // namespace
}  // namespace LinkTest
