// The simulated link itself: each profile gives the round trip it promises between its own namespaces, through
// an HTTPS server there, and goes away completely afterwards; a machine where namespaces cannot be made is told so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/Support/LinkProfile.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace LinkTest {
namespace {

using Kelvane::Testing::LinkProfile;
using Kelvane::Testing::NginxOptions;
using Kelvane::Testing::NginxServer;
using Kelvane::Testing::RunProgram;
using Kelvane::Testing::TempDirectory;
using Kelvane::Testing::TestCertificates;

bool NamespaceExists(const std::string& name) { return std::filesystem::exists("/run/netns/" + name); }

TEST(LinkProfileTest, EachProfileGivesItsRoundTripAndIsGoneAfterwards) {
    struct Case {
        const char* profile;
        double roundTripMs;  // what the profile promises; loopback: well under a millisecond
    };
    for (const auto& c : {Case{"loopback", 0.0}, Case{"4g", 40.0}, Case{"weak-3g", 300.0}}) {
        SCOPED_TRACE(c.profile);
        std::string client;
        std::string server;
        {
            const LinkProfile link(c.profile);
            client = link.ClientNamespace();
            server = link.ServerNamespace();
            EXPECT_EQ(link.Simulated(), c.roundTripMs > 0);
            TempDirectory root{"kelvane-link-root"};
            root.Write("file", "x");
            const TestCertificates certificates({link.ServerAddress()});
            const NginxServer nginx(root.path(), NginxOptions{.address = link.ServerAddress(),
                                                              .launchPrefix = link.OnServer({}),
                                                              .certificate = certificates.Certificate(),
                                                              .key = certificates.Key(),
                                                              .http2 = true});
            // The median of nine: 3 % loss costs a connect a one-second retransmission now and then, and a
            // starved machine delays a few more; neither should move the median.
            const double measured = link.ConnectMilliseconds(nginx.Url("file"), 9);
            if (c.roundTripMs == 0) {
                EXPECT_LT(measured, 5.0);
            } else {
                // Jitter and a lost handshake packet aside, a connection takes one round trip.
                EXPECT_GT(measured, 0.85 * c.roundTripMs);
                EXPECT_LT(measured, 1.5 * c.roundTripMs);
            }
        }
        if (client.empty()) continue;
        EXPECT_FALSE(NamespaceExists(client)) << client << " is left behind";
        EXPECT_FALSE(NamespaceExists(server)) << server << " is left behind";
    }
}

// Without the right to make namespaces (here: as the nobody user) the profile is refused in words, and a test
// over it fails rather than passing without the link.
TEST(LinkProfileTest, WithoutTheRightToMakeNamespacesTheProfileIsRefusedSayingWhy) {
    TempDirectory directory{"kelvane-link-refused"};
    const auto refused = RunProgram("/usr/bin/setpriv",
                                    {"--reuid=65534", "--regid=65534", "--clear-groups", LinkProfile::Script().string(),
                                     "up", "4g", "klrefused", directory.path().string()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.output, ::testing::HasSubstr("needs root to create network namespaces"));
    EXPECT_FALSE(NamespaceExists("klrefused-c"));
}

}  // namespace
}  // namespace LinkTest
