// The package manager over HTTP with the real remote file source, against a server that breaks the way real
// networks do. Every fault ends in its stated outcome, and then a clean update of the same cache succeeds with
// every bundle verified.

#include <gmock/gmock.h>

#include <cstring>

#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/Bootstrap.h"
#include "tests/Packages/PackageTestSupport.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/LoopbackPort.h"

namespace WireTest {
namespace {

using namespace PackagesTest;
using Kelvane::Testing::Fault;
using Kelvane::Testing::FaultServer;
using ::testing::HasSubstr;

// Where the fault starts: before the version request, or once the manifest is active (so only bundles meet it).
enum class From { Version, Download };
// Which step fails; None: the update succeeds.
enum class Fails { None, Version, Download };
// Where the package's roots point.
enum class Roots { Server, NothingListening, MainDownFallbackUp };

struct FaultCase {
    const char* name;
    Roots roots;
    Fault fault;
    std::uint64_t afterBytes;
    int tries;
    From from;
    Fails fails;
    std::vector<std::string> errorParts;  // {server} is the server's URL, {dead} one where nothing listens
};

struct Outcome {
    Fails failed = Fails::None;
    std::string error;
};

class RemoteFaultsTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        // The failure texts decide the classification, not the machine's network interfaces.
        Zeltra::Application::SetReachabilityOverride(Zeltra::NetworkReachability::ReachableViaLocalAreaNetwork);
        auto files = GameFiles();
        files["Assets/HotUpdate/Data/Big.bytes"] = BigText();
        WriteSource(temp / "source", files);
        build = BuildVersion(temp / "source", temp / "server", "1.0", scheme);
        server = std::make_unique<FaultServer>(temp / "server");
        deadRoot = "http://127.0.0.1:" + std::to_string(Kelvane::Testing::UnusedLoopbackPort()) + "/Android/main";
    }

    // The client's kept-alive connections close first, so the server stops without waiting for them.
    void TearDown() override {
        manager.reset();
        Zeltra::Application::SetReachabilityOverride(std::nullopt);
    }

    static std::string BigText() {
        std::string text;
        for (int i = 0; text.size() < 200 * 1024; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
        return text;
    }

    std::string ServerRoot() const { return server->Url("Android/main"); }

    // One launch's update of the package, as the pipeline runs it: version, manifest, download (10 at a time, 3
    // retries). `beforeDownload` runs once the manifest is active.
    Outcome Update(const std::string& mainRoot, const std::string& fallbackRoot,
                   const std::function<void()>& beforeDownload = {}) {
        NewRun(std::make_shared<HttpRemoteFileSource>(httpSettings));
        auto package = manager->CreatePackage("main");
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<Core::Bootstrap::RemoteServices>(mainRoot, fallbackRoot), scheme.decryption);
        cache.AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
        Expect(package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}), OperationStatus::Succeeded);
        auto version = package->RequestPackageVersionAsync(true, 60);
        Await(version);
        if (version->Status() != OperationStatus::Succeeded) return {Fails::Version, version->Error()};
        EXPECT_EQ(version->PackageVersion(), "1.0");
        auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
        Expect(manifest, OperationStatus::Succeeded);
        if (beforeDownload) beforeDownload();
        auto downloader = package->CreateDownloader(10, 3);
        downloader->BeginDownload();
        Await(downloader);
        if (downloader->Status() != OperationStatus::Succeeded) return {Fails::Download, downloader->Error()};
        for (const auto& [location, content] : expectedTexts()) EXPECT_EQ(LoadText(*package, location), content);
        return {};
    }

    std::map<std::string, std::string> expectedTexts() const {
        auto files = GameFiles();
        files["Assets/HotUpdate/Data/Big.bytes"] = BigText();
        files.erase(SceneLocation);  // a scene, not a text asset
        return files;
    }

    // Bundles in the cache, each checked against the manifest's hash: a bad one is never kept.
    int VerifiedBundlesInCache() const {
        int count = 0;
        for (const auto& bundle : build.manifest.bundles) {
            const auto path = CacheDirectory() / bundle.fileName;
            if (!std::filesystem::exists(path)) continue;
            EXPECT_EQ(Kelvane::Net::Sha256::Hex(ReadFile(path)), bundle.sha256)
                << bundle.fileName << " is cached corrupt";
            ++count;
        }
        return count;
    }

    Scheme scheme = MakeScheme("chacha20");
    PackageBuildResult build;
    std::unique_ptr<FaultServer> server;
    std::string deadRoot;
    Net::HttpSettings httpSettings = ShortStall();

    static Net::HttpSettings ShortStall() {
        Net::HttpSettings settings;
        settings.stallSeconds = 1;
        return settings;
    }
};

TEST_F(RemoteFaultsTest, EachFaultEndsAsStatedAndACleanRetryCompletesTheCache) {
    const std::vector<FaultCase> cases{
        {"nothing listening",
         Roots::NothingListening,
         Fault::None,
         0,
         0,
         From::Version,
         Fails::Version,
         {"Package 'main': 'main.version' could not be fetched from the server: ", "Connection refused for {dead}"}},
        {"404 on the version file",
         Roots::Server,
         Fault::NotFound,
         0,
         0,
         From::Version,
         Fails::Version,
         {"HTTP 404 Not Found for {server}/main.version?t="}},
        {"500 on the version file",
         Roots::Server,
         Fault::ServerError,
         0,
         0,
         From::Version,
         Fails::Version,
         {"HTTP 500 Internal Server Error for {server}/main.version?t="}},
        {"main root down, fallback up", Roots::MainDownFallbackUp, Fault::None, 0, 0, From::Version, Fails::None, {}},
        {"version body stalls",
         Roots::Server,
         Fault::Stall,
         1,
         0,
         From::Version,
         Fails::Version,
         {"Timeout was reached: No data received for 1 seconds for {server}/main.version"}},
        {"bundle bodies cut short",
         Roots::Server,
         Fault::CutShort,
         16,
         0,
         From::Download,
         Fails::Download,
         {"could not be downloaded (4 tries): ", "Transferred a partial file: transfer closed with ",
          "bytes remaining to read for {server}/"}},
        {"wrong bytes under the right names",
         Roots::Server,
         Fault::WrongBytes,
         0,
         0,
         From::Download,
         Fails::Download,
         {"could not be downloaded (4 tries): ", "SHA-256 mismatch for "}},
        {"the first two tries fail", Roots::Server, Fault::FailFirstTries, 0, 2, From::Download, Fails::None, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(temp / "cache");
        server->Heal();
        server->ClearLog();
        const auto inject = [&] { server->SetFault(c.fault, c.afterBytes, c.tries); };
        if (c.from == From::Version) inject();
        const auto main = c.roots == Roots::Server ? ServerRoot() : deadRoot;
        const auto fallback = c.roots == Roots::NothingListening ? deadRoot : ServerRoot();
        const auto outcome = Update(main, fallback, c.from == From::Download ? std::function<void()>(inject) : nullptr);

        EXPECT_EQ(outcome.failed, c.fails) << outcome.error;
        if (c.fails == Fails::Version) {
            // The launcher reads these texts to decide on its weak-network start.
            EXPECT_TRUE(Core::Bootstrap::ShouldFallbackToOffline(outcome.error)) << outcome.error;
        }
        for (auto part : c.errorParts) {
            for (const auto& [name, value] : {std::pair{"{server}", ServerRoot()}, std::pair{"{dead}", deadRoot}}) {
                const auto at = part.find(name);
                if (at != std::string::npos) part.replace(at, std::strlen(name), value);
            }
            EXPECT_THAT(outcome.error, HasSubstr(part));
        }
        const int cachedAfterFault = VerifiedBundlesInCache();
        if (c.fault == Fault::WrongBytes) {
            EXPECT_EQ(cachedAfterFault, 0);
        }
        if (c.fails == Fails::None) {
            EXPECT_EQ(cachedAfterFault, static_cast<int>(build.manifest.bundles.size()));
        }
        if (c.fault == Fault::FailFirstTries) {
            const auto requests = server->Requests();
            const auto refused = [](const Kelvane::Testing::RecordedRequest& request) { return request.status == 500; };
            EXPECT_EQ(std::count_if(requests.begin(), requests.end(), refused), 2);
        }

        server->Heal();
        const auto retry = Update(ServerRoot(), ServerRoot());
        EXPECT_EQ(retry.failed, Fails::None) << retry.error;
        EXPECT_EQ(VerifiedBundlesInCache(), static_cast<int>(build.manifest.bundles.size()));
    }
}

}  // namespace
}  // namespace WireTest
