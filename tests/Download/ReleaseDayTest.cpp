// A release day in small: tens of package-manager clients start over a few seconds through two nginx caching edges
// in front of an nginx origin (the site templates of docs/nginx), and a new version is published to the origin
// halfway. Every client ends on one version with all its files; those that start a freshness step after the publish
// are on the new one; the edges, not the origin, serve the bundles.

#include <gmock/gmock.h>

#include <map>
#include <thread>

#include "tests/Support/CdnTier.h"
#include "tests/Support/Swarm.h"
#include "tests/Support/TempDirectory.h"

namespace DownloadTest {
namespace {

using namespace Kelvane::Testing;

constexpr int kClients = 30;
constexpr double kSpreadSeconds = 3;
constexpr double kPublishAtSeconds = 1.5;
constexpr auto kStep = std::chrono::seconds(1);
constexpr int kFolders = 6;

// How often the origin was asked for each path (the query left out).
std::map<std::string, int> OriginRequestsByPath(const NginxServer& origin) {
    std::map<std::string, int> counts;
    for (const auto& line : origin.AccessLog()) {
        std::istringstream fields(line);
        std::string method, uri;
        fields >> method >> uri;
        ++counts[uri.substr(0, uri.find('?'))];
    }
    return counts;
}

TEST(ReleaseDay, ClientsThroughCachingEdgesEndOnOneWholeVersionAcrossAPublish) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDirectory temp("kelvane-release-day");
    PublishSwarmVersion(temp / "origin", "1.0", kFolders, 32 * 1024, 0);
    CdnTier cdn(temp / "origin", 2, kStep);
    const auto clients =
        ScheduleSwarm(kClients, kSpreadSeconds, 27,
                      {cdn.EdgeRoot(0) + "Android/main", cdn.EdgeRoot(1) + "Android/main"}, temp / "clients");
    SwarmSettings settings;
    settings.freshnessStep = kStep;
    settings.concurrency = 8;
    settings.retryBudget = std::chrono::seconds(10);

    const auto zero = std::chrono::steady_clock::now();
    double publishedSeconds = 0;
    std::thread publisher([&] {
        std::this_thread::sleep_until(zero + std::chrono::duration<double>(kPublishAtSeconds));
        PublishSwarmVersion(temp / "origin", "2.0", kFolders, 32 * 1024, 2);
        publishedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - zero).count();
    });
    const auto results = RunSwarm(clients, settings, zero);
    publisher.join();

    std::map<std::string, int> onVersion;
    for (const auto& result : results) {
        SCOPED_TRACE(ToLine(result));
        EXPECT_EQ(result.outcome, SwarmOutcome::Updated);
        EXPECT_TRUE(result.complete);
        EXPECT_THAT(result.version, ::testing::AnyOf("1.0", "2.0"));
        ++onVersion[result.version];
        if (result.startedSeconds >= publishedSeconds + static_cast<double>(kStep.count())) {
            EXPECT_EQ(result.version, "2.0") << "started a full freshness step after the publish";
        }
    }
    EXPECT_GT(onVersion["1.0"], 0) << "clients before the publish";
    EXPECT_GT(onVersion["2.0"], 0) << "clients after the publish";

    // Each edge asks the origin for each immutable file once, however many clients want it at once.
    for (const auto& [path, count] : OriginRequestsByPath(cdn.Origin())) {
        if (!path.ends_with(".version")) {
            EXPECT_LE(count, 2) << path;
        }
    }
    const auto origin = cdn.OriginTraffic();
    const auto edges = cdn.EdgeTraffic();
    EXPECT_EQ(edges.failures, 0U);
    EXPECT_GE(edges.requests, static_cast<std::uint64_t>(kClients) * (2 + kFolders)) << "version, manifest, bundles";
    EXPECT_LT(origin.requests * 3, edges.requests);
}

}  // namespace
}  // namespace DownloadTest
