// The downloader through the real manager and HTTP source, against a server that breaks or a disk that fills.
// Each case ends in its stated outcome with the cache consistent (no bundle under its hash name that is not
// that bundle), and then a clean update of the same cache completes it.

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/Sha256.h"
#include "Runtime/Bootstrap.h"
#include "tests/Packages/PackageTestSupport.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/FaultServer.h"

namespace DownloadTest {
namespace {

namespace fs = std::filesystem;
using namespace PackagesTest;
using Kelvane::Testing::ChildProcess;
using Kelvane::Testing::Fault;
using Kelvane::Testing::FaultServer;
using ::testing::HasSubstr;

constexpr std::uint64_t StallAfter = 64 * 1024;

struct Outcome {
    bool succeeded = false;
    std::string error;
    std::vector<int> progressFrames;   // the frame of each progress snapshot
    DownloadProgress last;
};

class DownloadFaultsTest : public ManagerFixture {
public:
    void SetUp() override {
        ManagerFixture::SetUp();
        config->RegenerateKey();
        scheme = MakeChaCha20Scheme(config);
        std::ofstream(temp / "keys.json") << config->ToJson().dump();
        auto files = GameFiles();
        files["Assets/HotUpdate/Data/Big.bytes"] = BigBytes();
        WriteSource(temp / "source", files);
        build = BuildVersion(temp / "source", temp / "server", "1.0", scheme);
        server = std::make_unique<FaultServer>(temp / "server");
        big = *std::max_element(build.manifest.bundles.begin(), build.manifest.bundles.end(),
                                [](const auto& a, const auto& b) { return a.size < b.size; });
    }

    void TearDown() override { manager.reset(); }

    // Random bytes, so the bundle is as large on the wire as on disk.
    static std::string BigBytes() {
        std::string bytes(600'000, '\0');
        std::uint32_t state = 99;
        for (auto& byte : bytes) byte = static_cast<char>((state = state * 1664525U + 1013904223U) >> 24);
        return bytes;
    }

    std::string Root() const { return server->Url("Android/main"); }
    fs::path BigPath() const { return CacheDirectory() / big.fileName; }
    fs::path BigPart() const { return fs::path(BigPath()) += ".part"; }

    // One launch's update in this process, frames counted: version, manifest, download (4 at a time).
    Outcome Update(int retries = 1, Net::FreeSpaceProbe freeSpace = {}) {
        manager.reset();
        PackageManagerSettings settings;
        settings.cacheRoot = temp / "cache";
        settings.builtinRoot = temp / "builtin";
        settings.remoteSource = std::make_shared<HttpRemoteFileSource>(httpSettings);
        settings.freeSpace = std::move(freeSpace);
        manager = std::make_unique<ResourcePackageManager>(settings);
        manager->Initialize();
        auto package = manager->CreatePackage("main");
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<Core::Bootstrap::RemoteServices>(Root(), Root()), scheme.decryption);
        cache.AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
        Expect(package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}), OperationStatus::Succeeded);
        auto version = package->RequestPackageVersionAsync(true, 60);
        Expect(version, OperationStatus::Succeeded);
        Expect(package->UpdatePackageManifestAsync(version->PackageVersion(), 60), OperationStatus::Succeeded);
        auto downloader = package->CreateDownloader(4, retries);
        Outcome outcome;
        int frame = 0;
        downloader->AddProgressCallback([&](const DownloadProgress& progress) {
            outcome.progressFrames.push_back(frame);
            outcome.last = progress;
        });
        downloader->BeginDownload();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!downloader->IsDone() && std::chrono::steady_clock::now() < limit) {
            ++frame;
            driver.Step();
            if (!downloader->IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(downloader->IsDone()) << "the download did not finish";
        outcome.succeeded = downloader->Status() == OperationStatus::Succeeded;
        outcome.error = downloader->Error();
        return outcome;
    }

    // The same update in a child process; `fileSizeLimit` makes its disk full past that many bytes per file.
    std::unique_ptr<ChildProcess> UpdateInChild(std::optional<std::uint64_t> fileSizeLimit = std::nullopt) const {
        std::vector<std::string> arguments{Root(), (temp / "cache").string(), (temp / "keys.json").string()};
        if (fileSizeLimit) arguments.push_back(std::to_string(*fileSizeLimit));
        return std::make_unique<ChildProcess>(DOWNLOAD_CHILD, arguments);
    }

    // Every bundle under its hash name is that bundle; returns how many there are.
    int VerifiedBundlesInCache() const {
        int count = 0;
        for (const auto& bundle : build.manifest.bundles) {
            const auto path = CacheDirectory() / bundle.fileName;
            if (!fs::exists(path)) continue;
            EXPECT_EQ(Sha256::HexOf(ReadFile(path)), bundle.sha256) << bundle.fileName << " is cached corrupt";
            ++count;
        }
        return count;
    }

    std::vector<Kelvane::Testing::RecordedRequest> RequestsFor(const std::string& fileName) const {
        std::vector<Kelvane::Testing::RecordedRequest> found;
        for (const auto& request : server->Requests())
            if (request.path.find(fileName) != std::string::npos) found.push_back(request);
        return found;
    }

    // Waits until the big bundle's part holds at least `bytes`.
    bool PartReaches(std::uint64_t bytes) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code error;
        while (std::chrono::steady_clock::now() < limit) {
            if (fs::file_size(BigPart(), error) >= bytes && !error) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::shared_ptr<Core::Encrypt::Config::ChaCha20Config> config =
        std::make_shared<Core::Encrypt::Config::ChaCha20Config>();
    Scheme scheme;
    PackageBuildResult build;
    ManifestBundle big;
    std::unique_ptr<FaultServer> server;
    Net::HttpSettings httpSettings = [] {
        Net::HttpSettings settings;
        settings.stallSeconds = 1;
        return settings;
    }();
};

// At most one snapshot per frame, and the last one the whole download.
void ExpectProgressPerFrame(const Outcome& outcome) {
    ASSERT_FALSE(outcome.progressFrames.empty());
    EXPECT_TRUE(std::adjacent_find(outcome.progressFrames.begin(), outcome.progressFrames.end(),
                                   std::greater_equal<>()) == outcome.progressFrames.end())
        << "two snapshots in one frame";
    EXPECT_EQ(outcome.last.currentDownloadCount, outcome.last.totalDownloadCount);
    EXPECT_EQ(outcome.last.currentDownloadBytes, outcome.last.totalDownloadBytes);
}

struct FaultCase {
    const char* name;
    // Breaks something and runs the update (or a child's); returns its outcome.
    std::function<Outcome(DownloadFaultsTest&)> fault;
    std::vector<std::string> errorParts;  // empty: the fault's run succeeds; {big} is the big bundle's name
    // What the fault's last run must show about the big bundle's requests; empty: nothing more.
    std::function<void(DownloadFaultsTest&)> checkRequests;
};

TEST_F(DownloadFaultsTest, EachFaultEndsAsStatedAndACleanUpdateCompletesTheCache) {
    const std::vector<FaultCase> cases{
        {"kill -9 mid-download, then a new run resumes",
         [](DownloadFaultsTest& t) {
             t.server->SetFault(Fault::Stall, StallAfter);
             auto child = t.UpdateInChild();
             EXPECT_TRUE(t.PartReaches(StallAfter)) << "the child never wrote the part";
             child->Kill(SIGKILL);
             child.reset();
             t.server->Heal();
             t.server->ClearLog();
             return t.Update();
         },
         {},
         [](DownloadFaultsTest& t) {
             // The new run asked only for the rest, and the server sent less than the file.
             const auto requests = t.RequestsFor(t.big.fileName);
             ASSERT_EQ(requests.size(), 1U);
             EXPECT_EQ(requests[0].range, fmt::format("bytes={}-", StallAfter));
             EXPECT_FALSE(requests[0].ifRange.empty());
             EXPECT_EQ(requests[0].status, 206);
         }},
        {"the server changes the file between tries",
         [](DownloadFaultsTest& t) {
             t.server->SetFault(Fault::Stall, StallAfter);
             auto first = t.Update(0);
             EXPECT_FALSE(first.succeeded);
             EXPECT_TRUE(fs::exists(t.BigPart())) << "the interrupted part was not kept";
             t.server->Heal();
             t.server->ClearLog();
             // Other bytes under the same name: the kept part must not be continued with them.
             t.server->Publish(fs::path("Android/main") / t.big.fileName, std::string(t.big.size, 'x'));
             return t.Update(0);
         },
         {"could not be downloaded (1 tries): ", "SHA-256 mismatch for {big}"},
         [](DownloadFaultsTest& t) {
             const auto requests = t.RequestsFor(t.big.fileName);
             ASSERT_EQ(requests.size(), 1U);
             EXPECT_EQ(requests[0].status, 200) << "the changed file was resumed";
         }},
        {"the disk fills mid-way",
         [](DownloadFaultsTest& t) {
             auto child = t.UpdateInChild(StallAfter);
             EXPECT_TRUE(child->WaitForLine("download", std::chrono::seconds(30)));
             child->Finish();
             Outcome outcome;
             outcome.error = child->Lines().empty() ? "" : child->Lines().back();
             outcome.succeeded = outcome.error == "downloaded";
             return outcome;
         },
         {"failed: download: ", "the bundle '{big}' could not be downloaded (2 tries): ", "File too large"},
         {}},
        {"too little free space",
         [](DownloadFaultsTest& t) {
             t.server->ClearLog();
             auto outcome = t.Update(1, [](const fs::path&) { return std::uint64_t{1000}; });
             EXPECT_TRUE(t.RequestsFor(".bundle").empty()) << "bundles were fetched before the check";
             return outcome;
         },
         {"the download cannot begin: Not enough free space in ", "only 1000 bytes are free", "Free some space"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp / "cache");
        server->Heal();
        server->ClearLog();
        BuildVersion(temp / "source", temp / "server", "1.0", scheme);  // undoes a published change
        const auto outcome = c.fault(*this);
        EXPECT_EQ(outcome.succeeded, c.errorParts.empty()) << outcome.error;
        for (auto part : c.errorParts) {
            if (const auto at = part.find("{big}"); at != std::string::npos) part.replace(at, 5, big.fileName);
            EXPECT_THAT(outcome.error, HasSubstr(part));
        }
        if (c.checkRequests) c.checkRequests(*this);
        if (outcome.succeeded) {
            ExpectProgressPerFrame(outcome);
            EXPECT_GT(outcome.last.totalDownloadCount, 0);
            EXPECT_GT(outcome.progressFrames.size(), 1U) << "no snapshot before the end";
        }
        VerifiedBundlesInCache();
        EXPECT_FALSE(outcome.succeeded && fs::exists(BigPart())) << "a finished download left its part";

        server->Heal();
        server->ClearLog();
        BuildVersion(temp / "source", temp / "server", "1.0", scheme);
        const auto retry = Update();
        EXPECT_TRUE(retry.succeeded) << retry.error;
        ExpectProgressPerFrame(retry);
        EXPECT_EQ(VerifiedBundlesInCache(), static_cast<int>(build.manifest.bundles.size()));
        EXPECT_FALSE(fs::exists(BigPart())) << "a finished download left its part";
    }
}

}  // namespace
}  // namespace DownloadTest
