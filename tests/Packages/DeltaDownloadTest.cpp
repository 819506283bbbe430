// Updates that fetch only what changed: chunked bundles rebuilt from the chunks the device holds and the byte
// ranges a local HTTP server sends (counted there), under every scheme; the fallbacks to the whole download; a
// rebuild killed with SIGKILL; format 1 packages as older launchers read them.

#include <gmock/gmock.h>

#include <charconv>
#include <set>

#include "Platform/Net/Sha256.h"
#include "Platform/Packages/Chunks/ChunkIndex.h"
#include "Platform/Packages/Delta/DeltaPlan.h"
#include "Platform/Packages/Delta/DeltaRebuild.h"
#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/PackageFileNames.h"
#include "tests/Packages/PackageTestSupport.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/KillDuringWork.h"
#include "tests/Support/LogCapture.h"

namespace PackagesTest {
namespace {

namespace fs = std::filesystem;
using Kelvane::Testing::Fault;
using Kelvane::Testing::FaultServer;
using ::testing::HasSubstr;
using Files = std::map<std::string, std::string>;

// Bytes that do not compress.
std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>((seed = seed * 1664525U + 1013904223U) >> 24);
    return bytes;
}

// Text-like bytes that compress: words of a small vocabulary.
std::string Text(std::size_t size, std::uint32_t seed) {
    static const std::vector<std::string> words{"castle ", "river ", "dragon ", "level ", "score ", "quest\n", "gold "};
    std::string text;
    while (text.size() < size) text += words[((seed = seed * 1664525U + 1013904223U) >> 24) % words.size()];
    text.resize(size);
    return text;
}

constexpr const char* Replaced = "Assets/Big/replaced.bytes";
constexpr const char* Long = "Assets/Big/long.bytes";
constexpr const char* Removed = "Assets/Big/story.txt";
constexpr const char* Added = "Assets/Big/added.txt";

Files FirstVersion() {
    return {{"Assets/Big/a.bytes", Noise(600 * 1024, 1)},
            {Removed, Text(300 * 1024, 2)},
            {Replaced, Noise(256 * 1024, 3)},
            {Long, Noise(1024 * 1024, 4)},
            {"Assets/Big/small.txt", "small"}};
}

struct Change {
    const char* name;
    std::function<void(Files&)> apply;
    const char* changedLocation;
};

const std::vector<Change>& Changes() {
    static const std::vector<Change> changes{
        {"one asset replaced", [](Files& files) { files[Replaced] = Noise(256 * 1024, 99); }, Replaced},
        {"one byte inserted in the middle of an asset",
         [](Files& files) { files[Long].insert(files[Long].size() / 2, "!"); }, Long},
        {"one asset added, one removed",
         [](Files& files) {
             files.erase(Removed);
             files[Added] = Text(200 * 1024, 7);
         },
         Added},
    };
    return changes;
}

class ServerServices final : public IRemoteServices {
public:
    explicit ServerServices(std::string base) : _base(std::move(base)) {}
    std::string GetRemoteMainURL(const std::string& fileName) const override { return _base + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) const override { return _base + fileName; }

private:
    std::string _base;
};

// "bytes=a-b" gives b - a + 1.
std::uint64_t RangeLength(const std::string& header) {
    const auto dash = header.find('-');
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::from_chars(header.data() + 6, header.data() + dash, first);
    std::from_chars(header.data() + dash + 1, header.data() + header.size(), last);
    return last - first + 1;
}

ChunkIndex IndexAt(const fs::path& path) { return ChunkIndexCodec::Decode(ReadFile(path)); }

class DeltaDownloadTest : public ManagerFixture {
protected:
    // Version 1 as the built-in copy, version 2 on the server; `format` for both.
    void Publish(const Scheme& used, const Files& first, const Files& second, int format = 2) {
        StopAll();
        fs::remove_all(temp / "server");
        fs::remove_all(temp / "cache");
        fs::remove_all(temp / "builtin");
        fs::remove_all(temp / "v1");
        fs::remove_all(temp / "v2");
        WriteSource(temp / "v1", first);
        WriteSource(temp / "v2", second);
        scheme = used;
        oldManifest = Build(temp / "v1", "1.0", format, temp / "builtin");
        newManifest = Build(temp / "v2", "2.0", format, std::nullopt);
        std::vector<std::string> changed;
        for (const auto& bundle : newManifest.bundles)
            if (std::ranges::find(oldManifest.bundles, bundle.fileName, &ManifestBundle::fileName) ==
                oldManifest.bundles.end())
                changed.push_back(bundle.fileName);
        ASSERT_EQ(changed.size(), 1U);
        changedBundle = *std::ranges::find(newManifest.bundles, changed[0], &ManifestBundle::fileName);
        server = std::make_unique<FaultServer>(temp / "server");
        NewRun(std::make_shared<HttpRemoteFileSource>());
    }

    void TearDown() override { StopAll(); }

    // The client's connections close before the server stops, which then waits for none of them.
    void StopAll() {
        package.reset();
        manager.reset();
        server.reset();
    }

    PackageManifest Build(const fs::path& source, const std::string& version, int format,
                          std::optional<fs::path> builtin) {
        PackageBuildOptions options;
        options.source = source;
        options.outRoot = temp / "server";
        options.version = version;
        options.scheme = scheme.name;
        options.encryption = scheme.publisher->EncryptionServices();
        options.manifestProcess = scheme.publisher->ManifestProcessServices();
        options.builtinRoot = std::move(builtin);
        options.formatVersion = format;
        return PackageBuilder::Build(options).manifest;
    }

    // Asks for version 2 and downloads what it needs; the downloader, done.
    std::shared_ptr<Downloader> Update(int retries = 0) {
        package = OpenOnline(scheme, true, "main", std::make_shared<ServerServices>(server->Url("Android/main/")));
        Expect(package->UpdatePackageManifestAsync("2.0", 60), OperationStatus::Succeeded);
        server->ClearLog();
        auto downloader = package->CreateDownloader(4, retries);
        progress.clear();
        downloader->AddProgressCallback([this](const DownloadProgress& now) { progress.push_back(now); });
        downloader->BeginDownload();
        Await(downloader);
        return downloader;
    }

    // The requests for the changed bundle, and their bytes.
    std::vector<Kelvane::Testing::RecordedRequest> BundleRequests() const {
        std::vector<Kelvane::Testing::RecordedRequest> requests;
        for (auto& request : server->Requests())
            if (request.path.ends_with(changedBundle.fileName)) requests.push_back(request);
        return requests;
    }

    // The chunks of version 1's bundles.
    std::set<ChunkHash> HeldHashes() const {
        std::set<ChunkHash> held;
        for (const auto& bundle : oldManifest.bundles)
            for (const auto& chunk : IndexAt(BuiltinDirectory() / bundle.chunkIndex.fileName).chunks)
                held.insert(chunk.sha256);
        return held;
    }

    // The chunks of the changed bundle that no bundle of version 1 holds: their stored bytes.
    std::uint64_t MissingChunkBytes() const {
        const auto held = HeldHashes();
        std::uint64_t missing = 0;
        for (const auto& chunk : IndexAt(ServerDirectory() / changedBundle.chunkIndex.fileName).chunks)
            if (!held.contains(chunk.sha256)) missing += chunk.storedSize;
        return missing;
    }

    // Runs of adjacent missing chunks in the changed bundle: the Range requests, once adjacent ranges are merged.
    std::size_t MissingRuns() const {
        const auto held = HeldHashes();
        std::size_t runs = 0;
        bool inRun = false;
        for (const auto& chunk : IndexAt(ServerDirectory() / changedBundle.chunkIndex.fileName).chunks) {
            const bool missing = !held.contains(chunk.sha256);
            if (missing && !inRun) ++runs;
            inRun = missing;
        }
        return runs;
    }

    void ExpectTheNewBundleLoads(const Files& second, const std::string& location) {
        const auto cached = CacheDirectory() / changedBundle.fileName;
        ASSERT_TRUE(fs::exists(cached));
        EXPECT_EQ(Kelvane::Net::Sha256::Hex(ReadFile(cached)), changedBundle.sha256);
        EXPECT_EQ(LoadText(*package, location), second.at(location));
        EXPECT_EQ(LoadText(*package, "Assets/Big/small.txt"), "small");
    }

    // Rewrites the changed bundle's chunk index on the server, and the manifest that names it.
    void LieInTheIndex(const std::function<void(ChunkIndex&)>& lie) {
        const auto indexPath = ServerDirectory() / changedBundle.chunkIndex.fileName;
        auto index = IndexAt(indexPath);
        lie(index);
        const auto bytes = ChunkIndexCodec::Encode(index);
        WriteFile(indexPath, bytes);
        const auto manifestPath = ServerDirectory() / "main_2.0.manifest";
        auto manifest =
            ManifestFile::Restore(ReadFile(manifestPath), scheme.restore.get(), "main", manifestPath.string(), "2.0");
        auto& entry = *std::ranges::find(manifest.bundles, changedBundle.fileName, &ManifestBundle::fileName);
        entry.chunkIndex.size = static_cast<std::int64_t>(bytes.size());
        entry.chunkIndex.sha256 = Kelvane::Net::Sha256::Hex(bytes);
        changedBundle = entry;
        WriteFile(manifestPath, ManifestFile::Store(manifest, scheme.publisher->ManifestProcessServices().get()));
    }

    Scheme scheme;
    PackageManifest oldManifest;
    PackageManifest newManifest;
    ManifestBundle changedBundle;
    std::unique_ptr<FaultServer> server;
    std::shared_ptr<Package> package;
    std::vector<DownloadProgress> progress;  // of the last Update()
};

TEST_F(DeltaDownloadTest, AnUpdateFetchesExactlyTheMissingRangesUnderEveryScheme) {
    for (const auto& name : SchemeNames()) {
        for (const auto& change : Changes()) {
            SCOPED_TRACE(name + ": " + change.name);
            auto second = FirstVersion();
            change.apply(second);
            Publish(MakeScheme(name), FirstVersion(), second);
            ASSERT_FALSE(HasFatalFailure());

            const auto downloader = Update();
            EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
            const auto requests = BundleRequests();
            ASSERT_FALSE(requests.empty());
            std::uint64_t sent = 0;
            for (const auto& request : requests) {
                EXPECT_THAT(request.range, HasSubstr("bytes=")) << "the bundle was fetched whole";
                EXPECT_EQ(request.status, 206);
                sent += RangeLength(request.range);
            }
            // The ranges hold the missing chunks, and under AES no more than the blocks they start and end in and
            // the block before.
            const auto missing = MissingChunkBytes();
            EXPECT_GE(sent, missing);
            EXPECT_LE(sent, missing + 48 * requests.size());
            EXPECT_LT(sent, static_cast<std::uint64_t>(changedBundle.size) / 2);
            // One request per run of adjacent missing chunks (under AES two runs a block apart may share one).
            if (name == "aes") {
                EXPECT_LE(requests.size(), MissingRuns());
            } else {
                EXPECT_EQ(requests.size(), MissingRuns());
            }
            EXPECT_EQ(downloader->TotalDownloadBytes(), static_cast<std::int64_t>(sent) + changedBundle.chunkIndex.size)
                << "the player is asked about the bytes fetched: the ranges and the chunk index";
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back().currentDownloadBytes, downloader->TotalDownloadBytes());
            EXPECT_FLOAT_EQ(progress.back().progress, 1.0F);
            ExpectTheNewBundleLoads(second, change.changedLocation);
            EXPECT_EQ(ReadFile(CacheDirectory() / changedBundle.chunkIndex.fileName),
                      ReadFile(ServerDirectory() / changedBundle.chunkIndex.fileName))
                << "the rebuilt bundle keeps its index for the next update";
        }
    }
}

// A first install fetches no chunk index; every bundle downloaded whole keeps its index, so the next update reuses
// its chunks.
TEST_F(DeltaDownloadTest, AFirstInstallKeepsTheIndexesTheNextUpdateUses) {
    auto second = FirstVersion();
    Changes()[0].apply(second);
    Publish(MakeScheme("chacha20"), FirstVersion(), second);
    ASSERT_FALSE(HasFatalFailure());
    fs::remove_all(BuiltinDirectory());
    package = OpenOnline(scheme, false, "main", std::make_shared<ServerServices>(server->Url("Android/main/")));
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    auto downloader = package->CreateDownloader(4, 0);
    downloader->BeginDownload();
    Await(downloader);
    EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
    for (const auto& request : server->Requests()) EXPECT_FALSE(request.path.ends_with(".chunks")) << request.path;
    for (const auto& bundle : oldManifest.bundles)
        EXPECT_EQ(ReadFile(CacheDirectory() / bundle.chunkIndex.fileName),
                  ReadFile(ServerDirectory() / bundle.chunkIndex.fileName));

    package.reset();
    NewRun(std::make_shared<HttpRemoteFileSource>());
    const auto update = Update();
    EXPECT_EQ(update->Status(), OperationStatus::Succeeded) << update->Error();
    for (const auto& request : BundleRequests()) EXPECT_EQ(request.status, 206) << "downloaded whole";
    EXPECT_LT(update->TotalDownloadBytes(), changedBundle.size / 2);
    ExpectTheNewBundleLoads(second, Replaced);
}

TEST_F(DeltaDownloadTest, FormatOnePackagesAreDownloadedWholeAndLoadAsBefore) {
    auto second = FirstVersion();
    Changes()[0].apply(second);
    Publish(MakeScheme("aes"), FirstVersion(), second, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(newManifest.formatVersion, 1);
    EXPECT_EQ(changedBundle.layout, BundleLayout::Whole);
    EXPECT_FALSE(fs::exists(ServerDirectory() / PackageFileNames::ChunkIndexFileName(changedBundle.sha256)));

    const auto downloader = Update();
    EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
    const auto requests = BundleRequests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(downloader->TotalDownloadBytes(), changedBundle.size);
    ExpectTheNewBundleLoads(second, Replaced);
}

// Each fault ends in the verified bundle, downloaded whole once, with a log line saying why.
TEST_F(DeltaDownloadTest, FaultsFallBackToTheWholeDownloadOnce) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"a server answering 200 to a Range request",
         [this] { server->SetFaultFor(changedBundle.fileName, Fault::IgnoreRange); }, "HTTP 200 instead of 206"},
        {"a chunk index with a wrong chunk hash",
         [this] {
             ASSERT_GT(MissingChunkBytes(), 0U);
             LieInTheIndex([held = HeldHashes()](ChunkIndex& index) {
                 // The chunks to fetch get a hash their bytes do not have.
                 for (auto& chunk : index.chunks)
                     if (!held.contains(chunk.sha256)) chunk.sha256[0] ^= 0xFF;
             });
         },
         "downloaded whole"},
        {"a chunk index placing chunks past the end of the bundle",
         [this] {
             // The best compressed chunk claims 4 KiB more: still a size it could have, but every later chunk
             // moves and the last ends past the file.
             LieInTheIndex([](ChunkIndex& index) {
                 auto& chunk = *std::ranges::min_element(
                     index.chunks, {}, [](const Chunk& c) { return static_cast<double>(c.storedSize) / c.plainSize; });
                 chunk.storedSize += 4096;
             });
         },
         "past the end"},
        {"a missing chunk index", [this] { fs::remove(ServerDirectory() / changedBundle.chunkIndex.fileName); },
         "chunk index could not be fetched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto second = FirstVersion();
        Changes()[1].apply(second);
        Publish(MakeScheme("aes"), FirstVersion(), second);
        ASSERT_FALSE(HasFatalFailure());
        c.breakIt();
        ASSERT_FALSE(HasFatalFailure());
        Zeltra::LogCapture log;
        const auto downloader = Update();
        EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
        const auto requests = BundleRequests();
        EXPECT_EQ(std::ranges::count(requests, std::string(), &Kelvane::Testing::RecordedRequest::range), 1)
            << "the bundle was not downloaded whole exactly once";
        EXPECT_THAT(log.Texts(Zeltra::LogLevel::Warning),
                    ::testing::Contains(::testing::AllOf(HasSubstr(c.logged), HasSubstr(changedBundle.fileName))));
        ExpectTheNewBundleLoads(second, Long);
    }
}

TEST_F(DeltaDownloadTest, ACutRangeResponseFailsClearlyAndTheNextDownloadFinishes) {
    auto second = FirstVersion();
    Changes()[0].apply(second);
    Publish(MakeScheme("chacha20"), FirstVersion(), second);
    ASSERT_FALSE(HasFatalFailure());
    server->SetFaultFor(changedBundle.fileName, Fault::CutShort, 1000);
    Zeltra::LogCapture log;
    auto downloader = Update();
    EXPECT_THAT(
        log.Texts(Zeltra::LogLevel::Warning),
        ::testing::Contains(HasSubstr("downloaded whole instead of by its missing chunks: a range request failed")));
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    EXPECT_THAT(downloader->Error(), HasSubstr(changedBundle.fileName));
    EXPECT_FALSE(fs::exists(CacheDirectory() / changedBundle.fileName)) << "a wrong file got the hash name";

    server->Heal();
    downloader = package->CreateDownloader(4, 0);
    downloader->BeginDownload();
    Await(downloader);
    EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
    ExpectTheNewBundleLoads(second, Replaced);
}

// A rebuild killed anywhere leaves no wrong file under the hash name, and the next run's download finishes it.
TEST_F(DeltaDownloadTest, ARebuildKilledAnywhereIsFinishedByTheNextRun) {
    auto second = FirstVersion();
    Changes()[1].apply(second);
    Publish(MakeScheme("aes"), FirstVersion(), second);
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(CacheDirectory());
    const auto target = CacheDirectory() / changedBundle.fileName;
    const auto* cipher = scheme.decryption->RangeCipher();
    const auto plan = Delta::PlanDelta(changedBundle, ReadFile(ServerDirectory() / changedBundle.chunkIndex.fileName),
                                       Delta::HeldChunksUnder({BuiltinDirectory()}, changedBundle.fileName),
                                       [cipher](StoredSpan wanted) { return cipher->Needed(wanted); });
    ASSERT_TRUE(plan.has_value());
    const auto stored = ReadFile(ServerDirectory() / changedBundle.fileName);
    std::vector<Bytes> fetched;
    for (const auto& range : plan->ranges)
        fetched.emplace_back(stored.begin() + static_cast<std::ptrdiff_t>(range.offset),
                             stored.begin() + static_cast<std::ptrdiff_t>(range.End()));
    for (const int steps : {1, 3, 6}) {
        SCOPED_TRACE(steps);
        Kelvane::Testing::KillAfterSteps(
            [&](int ack) {
                for (;;) {
                    Delta::Rebuild(*plan, fetched, target, *scheme.decryption->RangeCipher());
                    std::error_code ignored;
                    fs::remove(target, ignored);
                    Kelvane::Testing::Acknowledge(ack);
                }
            },
            steps);
        if (fs::exists(target)) {
            EXPECT_EQ(Kelvane::Net::Sha256::Hex(ReadFile(target)), changedBundle.sha256);
            fs::remove(target);
        }
    }
    const auto downloader = Update();
    EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
    EXPECT_FALSE(fs::exists(CacheDirectory() / (changedBundle.fileName + ".part")));
    ExpectTheNewBundleLoads(second, Long);

    // Clearing what the active manifest does not name takes an old bundle's chunk index with it, and keeps the
    // new bundle's.
    const auto stale = std::string(64, 'a');
    WriteFile(CacheDirectory() / PackageFileNames::BundleFileName(stale), Bytes{1});
    WriteFile(CacheDirectory() / PackageFileNames::ChunkIndexFileName(stale), Bytes{1});
    Expect(package->ClearCacheFilesAsync(ClearCacheMode::UnusedBundleFiles), OperationStatus::Succeeded);
    EXPECT_FALSE(fs::exists(CacheDirectory() / PackageFileNames::ChunkIndexFileName(stale)));
    EXPECT_FALSE(fs::exists(CacheDirectory() / PackageFileNames::BundleFileName(stale)));
    EXPECT_TRUE(fs::exists(CacheDirectory() / changedBundle.chunkIndex.fileName));
    ExpectTheNewBundleLoads(second, Long);
}

}  // namespace
}  // namespace PackagesTest
