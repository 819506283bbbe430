// A real CDN: nginx serves what `kelvane-pack build` wrote, and the manager updates a client from it, first to
// version 1.0 (every bundle), then to 2.0 where one source file changed (only that file's bundle).

#include <gmock/gmock.h>

#include <set>

#include "tests/Download/DownloadFixture.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/RunProgram.h"

namespace DownloadTest {
namespace {

namespace fs = std::filesystem;
using Kelvane::Testing::NginxServer;

class RealCdnTest : public DownloadFixture {
public:
    void Pack(std::vector<std::string> arguments) const {
        const auto result = Kelvane::Testing::RunProgram(KELVANE_PACK, arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    void Build(const std::string& version) const {
        Pack({"build", "--unsigned", (temp / "source").string(), "--out", (temp / "server").string(), "--version",
              version, "--platform", "Android", "--scheme", "chacha20", "--config", (temp / "keys.json").string()});
    }

    std::set<std::string> ServedBundles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp / "server" / "Android" / "main"))
            if (entry.path().extension() == ".bundle") names.insert(entry.path().filename().string());
        return names;
    }

    // The bundles nginx sent since `from` lines of its log.
    static std::set<std::string> BundlesSent(const std::vector<std::string>& log, std::size_t from) {
        std::set<std::string> names;
        for (std::size_t i = from; i < log.size(); ++i) {
            // The trailing space marks the end of the requested path, so log lines for the version
            // and manifest files are passed over.
            const auto end = log[i].find(".bundle ");
            if (end == std::string::npos) continue;
            // For "/a/b.bundle " end is 4 and start is 3; the length 4 + 7 - 3 = 8 gives
            // "b.bundle", the 7 being the length of ".bundle".
            const auto start = log[i].rfind('/', end) + 1;
            names.insert(log[i].substr(start, end + 7 - start));
        }
        return names;
    }
};

TEST_F(RealCdnTest, TheSecondVersionDownloadsOnlyTheChangedBundle) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    // The tool encrypts with this file and the client reads the same one, so both sides hold the
    // same keys.
    Pack({"keygen", "--scheme", "chacha20", "--out", (temp / "keys.json").string()});
    std::ifstream keys(temp / "keys.json");
    config->FromJson(nlohmann::json::parse(keys).at("data"), "keys.json");  // kelvane-pack wraps the keys
    scheme = MakeChaCha20Scheme(config);
    auto files = GameFiles("code v1");
    files["Assets/HotUpdate/Data/Big.bytes"] = BigBytes();
    WriteSource(temp / "source", files);
    Build("1.0");
    const auto firstBundles = ServedBundles();

    NginxServer nginx(temp / "server");
    root = nginx.Url("Android/main");
    const auto first = Update();
    ASSERT_TRUE(first.succeeded) << first.error;
    EXPECT_EQ(first.toDownload, static_cast<std::int32_t>(firstBundles.size()));
    EXPECT_EQ(BundlesSent(nginx.AccessLog(), 0), firstBundles);
    EXPECT_EQ(LoadText(*package, CodeLocation), "code v1");
    ExpectProgressPerFrame(first);

    // Only the code file is rewritten; the other sources stay in the folder, so their bundles
    // should keep their names.
    WriteSource(temp / "source", {{CodeLocation, "code v2"}});
    Build("2.0");
    std::set<std::string> added;
    for (const auto& name : ServedBundles())
        if (!firstBundles.contains(name)) added.insert(name);
    ASSERT_EQ(added.size(), 1U) << "one changed file should make one new bundle";

    // The log keeps growing, so the second update's requests are those after this line count.
    const auto logBefore = nginx.AccessLog().size();
    const auto second = Update();
    ASSERT_TRUE(second.succeeded) << second.error;
    EXPECT_EQ(package->GetPackageVersion(), "2.0");
    EXPECT_EQ(second.toDownload, 1);
    EXPECT_EQ(BundlesSent(nginx.AccessLog(), logBefore), added);
    EXPECT_EQ(LoadText(*package, CodeLocation), "code v2");
    // This bundle was not sent again, so the new manager must read it from the cache the first
    // update filled.
    EXPECT_EQ(LoadText(*package, "Assets/HotUpdate/Data/Big.bytes"), files["Assets/HotUpdate/Data/Big.bytes"]);
}

}  // namespace
}  // namespace DownloadTest
