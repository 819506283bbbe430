// The nginx site files of docs/nginx as the tests and bench/swarm run them: the origin sends the Cache-Control of
// each kind of package file, and a caching edge keeps what the origin lets it keep, one entry per freshness step of
// the version request, asking the origin once per entry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/Support/CdnTier.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

constexpr const char* kImmutable = "public, max-age=31536000, immutable";

class CdnSiteFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        for (const auto* name : {"main.version", "main_1.0.manifest", "other.txt"}) root.Write(kPackage + name, name);
        root.Write(kPackage + bundle, "bundle bytes");
        cdn = std::make_unique<CdnTier>(root.path(), 1, std::chrono::seconds(7));
    }

    static int Count(const std::vector<std::string>& log, const std::string& uri) {
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [&](const std::string& line) { return line.rfind("GET " + uri + " ", 0) == 0; }));
    }

    const std::string kPackage = "Android/main/";
    const std::string bundle = std::string(64, 'b') + ".bundle";
    TempDirectory root{"kelvane-cdn-sites"};
    std::unique_ptr<CdnTier> cdn;
};

TEST_F(CdnSiteFilesTest, TheOriginSendsTheCacheControlOfEachKindOfFile) {
    httplib::Client origin("127.0.0.1", cdn->Origin().Port());
    const std::pair<std::string, std::string> cases[] = {
        {"main.version", "public, max-age=7"},
        {"main_1.0.manifest", kImmutable},
        {bundle, kImmutable},
        {"other.txt", "no-cache"},
    };
    for (const auto& [file, cacheControl] : cases) {
        const auto answer = origin.Get(("/" + kPackage + file).c_str());
        ASSERT_TRUE(answer) << file;
        EXPECT_EQ(answer->status, 200) << file;
        EXPECT_EQ(answer->get_header_value("Cache-Control"), cacheControl) << file;
    }
    const auto missing = origin.Get(("/" + kPackage + "main_2.0.manifest").c_str());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->has_header("Cache-Control")) << "a missing file is not cached for a year";
}

TEST_F(CdnSiteFilesTest, TheEdgeKeepsOneEntryPerStepAndPerFileAndAsksTheOriginOnceForEach) {
    httplib::Client edge("127.0.0.1", cdn->Edge(0).Port());
    struct Case {
        std::string path;
        std::string cacheStatus;
    };
    const std::string version = "/" + kPackage + "main.version";
    const Case cases[] = {
        {version + "?t=1000", "MISS"},          {version + "?t=1000", "HIT"},
        {version + "?t=2000", "MISS"},          {"/" + kPackage + bundle, "MISS"},
        {"/" + kPackage + bundle, "HIT"},       {"/" + kPackage + "other.txt", "MISS"},
        {"/" + kPackage + "other.txt", "MISS"},  // no-cache: never kept
    };
    for (const auto& row : cases) {
        const auto answer = edge.Get(row.path.c_str());
        ASSERT_TRUE(answer) << row.path;
        EXPECT_EQ(answer->status, 200) << row.path;
        EXPECT_EQ(answer->get_header_value("X-Cache-Status"), row.cacheStatus) << row.path;
    }
    const auto ranged = edge.Get(("/" + kPackage + bundle).c_str(), {{"Range", "bytes=7-"}});
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->status, 206);
    EXPECT_EQ(ranged->body, "bytes") << "a range is answered from the cached file";

    const auto log = cdn->Origin().AccessLog();
    EXPECT_EQ(Count(log, version + "?t=1000"), 1);
    EXPECT_EQ(Count(log, version + "?t=2000"), 1);
    EXPECT_EQ(Count(log, "/" + kPackage + bundle), 1);
    EXPECT_EQ(Count(log, "/" + kPackage + "other.txt"), 2);
}

// While the origin is down, what the edge holds is still served; what it does not hold fails at once.
TEST_F(CdnSiteFilesTest, TheEdgeServesWhatItHoldsWhileTheOriginIsDown) {
    httplib::Client edge("127.0.0.1", cdn->Edge(0).Port());
    const std::string cached = "/" + kPackage + bundle;
    ASSERT_TRUE(edge.Get(cached.c_str()));
    cdn->Origin().Halt();
    const auto held = edge.Get(cached.c_str());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 200);
    EXPECT_EQ(held->body, "bundle bytes");
    const auto notHeld = edge.Get(("/" + kPackage + "main.version?t=3000").c_str());
    ASSERT_TRUE(notHeld);
    EXPECT_EQ(notHeld->status, 502);
    cdn->Origin().Resume();
    const auto back = edge.Get(("/" + kPackage + "main.version?t=3000").c_str());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
}

TEST(NginxSite, APlaceholderLeftUnfilledIsRefusedNamingIt) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    try {
        NginxServer edge(NginxSite{CdnTier::DefaultTemplates() / "edge.conf", {{"ZONE", "edge"}}});
        ADD_FAILURE() << "started without an origin";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("edge.conf has @ORIGIN@ left unfilled"));
    }
}

}  // namespace
}  // namespace Kelvane::Testing
