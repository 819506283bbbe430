// The cache: downloads of what a version needs, damaged files, clearing, install clear modes, and crash safety
// of cache writes under kill -9.

#include <gmock/gmock.h>

#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "Platform/Packages/FileSystems/PackageFileSystem.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "tests/Packages/PackageTestSupport.h"
#include "tests/Support/KillDuringWork.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

// Follows bundles from a published version into the cache on disk and checks what is downloaded,
// kept, deleted or refused. The fixture builds versions into a server folder, serves them from a
// local source and opens packages on them; a new run over the same folders stands for a restart of
// the game. Expected names come from the builder's manifest and actual ones from the directory,
// both as sorted sets. The last part writes to the cache from a child process and kills it, to see
// what an interrupted write leaves behind.
std::set<std::string> BundleNames(const PackageManifest& manifest) {
    std::set<std::string> names;
    for (const auto& bundle : manifest.bundles) names.insert(bundle.fileName);
    return names;
}

// Looks at the top level only and keeps just the names that have the form of a bundle name, so
// manifests and partial downloads do not count. The directory must exist, or the iterator throws.
std::set<std::string> BundleFilesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (PackageFileNames::IsBundleFileName(entry.path().filename().string()))
            names.insert(entry.path().filename().string());
    return names;
}

// A local source that notes the threads bundle downloads are handed to it on.
class ThreadNotingSource final : public IRemoteFileSource {
public:
    explicit ThreadNotingSource(std::shared_ptr<LocalFileSource> files) : _files(std::move(files)) {}
    void Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done,
               std::shared_ptr<RemoteCancellation> cancellation) const override {
        _files->Fetch(url, timeoutSeconds, std::move(done), std::move(cancellation));
    }
    void Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                  RemoteDownloadCallback done) const override {
        {
            std::lock_guard lock(_mutex);
            _threads.push_back(std::this_thread::get_id());
        }
        IRemoteFileSource::Download(std::move(request), std::move(progress), std::move(done));
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard lock(_mutex);
        return _threads;
    }

private:
    std::shared_ptr<LocalFileSource> _files;
    mutable std::mutex _mutex;
    mutable std::vector<std::thread::id> _threads;
};

class CacheTest : public ManagerFixture {
protected:
    // Builds 1.0 (with the built-in copy) and 2.0 with one file changed; serves the server tree.
    void PublishTwoVersions(const Scheme& scheme) {
        // The two sources differ only in the code text, so every other bundle keeps its name from
        // 1.0 to 2.0.
        WriteSource(temp / "v1", GameFiles("code v1"));
        WriteSource(temp / "v2", GameFiles("code v2"));
        first = BuildVersion(temp / "v1", temp / "server", "1.0", scheme, temp / "builtin").manifest;
        second = BuildVersion(temp / "v2", temp / "server", "2.0", scheme).manifest;
        source = std::make_shared<LocalFileSource>(ServerDirectory());
        NewRun(source);
    }

    // Publishes 1.0 afresh and downloads everything it needs into an empty cache (no built-in copy).
    std::shared_ptr<Package> DownloadFirstIntoCache(const Scheme& scheme) {
        // Both trees go first, so tests can call this in a loop. With the old server tree in
        // place, building 1.0 again under another scheme would be refused as changed content.
        std::filesystem::remove_all(temp / "server");
        std::filesystem::remove_all(temp / "cache");
        WriteSource(temp / "v1", GameFiles("code v1"));
        first = BuildVersion(temp / "v1", temp / "server", "1.0", scheme).manifest;
        source = std::make_shared<LocalFileSource>(ServerDirectory());
        NewRun(source);
        auto package = OpenOnline(scheme, false);
        Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
        // Created after the manifest update, because what is missing is worked out against the
        // active manifest.
        auto downloader = package->CreateDownloader(2, 0);
        downloader->BeginDownload();
        Expect(downloader, OperationStatus::Succeeded);
        return package;
    }

    // A downloader created off the main thread, the frames stepped until it is there.
    std::shared_ptr<Downloader> Finished(Kelvane::Async::Task<std::shared_ptr<Downloader>> create) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!create.IsCompleted() && std::chrono::steady_clock::now() < limit) {
            driver.Step();
            if (!create.IsCompleted()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!create.IsCompleted()) throw std::runtime_error("the downloader was not created within 20 s");
        return create.Result();
    }

    // The builder's own manifests, so expected names and sizes do not depend on the package under
    // test.
    PackageManifest first;
    PackageManifest second;
    // Kept so that a test can start another run on the same server and read how many files were
    // fetched.
    std::shared_ptr<LocalFileSource> source;
};

TEST_F(CacheTest, ASecondVersionNeedsExactlyTheChangedBundle) {
    for (const auto& name : SchemeNames()) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(temp / "server");
        std::filesystem::remove_all(temp / "cache");
        const auto scheme = MakeScheme(name);
        PublishTwoVersions(scheme);

        std::vector<std::string> changed;
        std::ranges::set_difference(BundleNames(second), BundleNames(first), std::back_inserter(changed));
        ASSERT_EQ(changed.size(), 1U) << "one changed file changes one bundle name";
        EXPECT_TRUE(std::filesystem::exists(ServerDirectory() / "main_1.0.manifest")) << "old versions are kept";
        EXPECT_EQ(BundleFilesIn(ServerDirectory()).size(), first.bundles.size() + 1);

        auto package = OpenOnline(scheme, true);
        auto version = package->RequestPackageVersionAsync(true, 60);
        Expect(version, OperationStatus::Succeeded);
        ASSERT_EQ(version->PackageVersion(), "2.0");
        Expect(package->UpdatePackageManifestAsync("2.0", 60), OperationStatus::Succeeded);

        auto downloader = package->CreateDownloader(10, 3);
        const auto& bundle = *std::ranges::find(second.bundles, changed[0], &ManifestBundle::fileName);
        EXPECT_EQ(downloader->TotalDownloadCount(), 1);
        EXPECT_EQ(downloader->TotalDownloadBytes(), bundle.size);
        std::vector<DownloadProgress> progress;
        downloader->AddProgressCallback([&](const DownloadProgress& p) { progress.push_back(p); });
        downloader->AddProgressCallback({});
        downloader->BeginDownload();
        Expect(downloader, OperationStatus::Succeeded);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().currentDownloadCount, 1);
        EXPECT_EQ(progress.back().currentDownloadBytes, bundle.size);
        EXPECT_FLOAT_EQ(progress.back().progress, 1.0F);
        EXPECT_EQ(BundleFilesIn(CacheDirectory()), std::set<std::string>{changed[0]});
        EXPECT_EQ(source->fetches.load(), 4)
            << "the version file, the manifest, the changed bundle's chunk index and the bundle";

        EXPECT_EQ(LoadText(*package, CodeLocation), "code v2");
        EXPECT_EQ(LoadText(*package, KeyLocation), "dynamic key") << "unchanged bundles come from the built-in copy";
        EXPECT_EQ(package->CreateDownloader(10, 3)->TotalDownloadCount(), 0);
    }
}

// Handing a bundle to the transport costs the calling thread tens of microseconds: the frame hands none.
TEST_F(CacheTest, BundlesAreHandedToTheTransportOffTheMainThread) {
    const auto scheme = MakeScheme("xor");
    WriteSource(temp / "v1", GameFiles("code v1"));
    first = BuildVersion(temp / "v1", temp / "server", "1.0", scheme).manifest;
    const auto noting = std::make_shared<ThreadNotingSource>(std::make_shared<LocalFileSource>(ServerDirectory()));
    NewRun(noting);
    auto package = OpenOnline(scheme, false);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    auto downloader = package->CreateDownloader(2, 0);
    ASSERT_GT(downloader->TotalDownloadCount(), 1);
    downloader->BeginDownload();
    Expect(downloader, OperationStatus::Succeeded);
    const auto threads = noting->Threads();
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(downloader->TotalDownloadCount()));
    EXPECT_THAT(threads, ::testing::Not(::testing::Contains(std::this_thread::get_id())));
}

TEST_F(CacheTest, ADownloaderCreatedOffTheMainThreadCountsWhatOneCreatedAtOnceCounts) {
    const auto scheme = MakeScheme(SchemeNames().front());
    PublishTwoVersions(scheme);
    auto package = OpenOnline(scheme, true);
    Expect(package->UpdatePackageManifestAsync("2.0", 60), OperationStatus::Succeeded);
    const auto atOnce = package->CreateDownloader(10, 3);
    ASSERT_EQ(atOnce->TotalDownloadCount(), 1);

    auto create = package->CreateDownloaderAsync(10, 3);
    EXPECT_FALSE(create.IsCompleted()) << "the look at the device went to the executor";
    const auto offThread = Finished(std::move(create));
    EXPECT_EQ(offThread->TotalDownloadCount(), atOnce->TotalDownloadCount());
    EXPECT_EQ(offThread->TotalDownloadBytes(), atOnce->TotalDownloadBytes());
    offThread->BeginDownload();
    Expect(offThread, OperationStatus::Succeeded);
    EXPECT_EQ(package->CreateDownloader(10, 3)->TotalDownloadCount(), 0);

    auto notOpened = manager->CreatePackage("unopened")->CreateDownloaderAsync(10, 3);
    ASSERT_TRUE(notOpened.IsCompleted()) << "refused before any work";
    EXPECT_THROW((void)notOpened.Result(), InvalidOperationException);
}

TEST_F(CacheTest, ADamagedCachedBundleIsDeletedAndCountsAsMissing) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases{
        {"one flipped byte", [](Bytes& b) { b[b.size() / 2] ^= 0x01; }},
        {"truncated", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"extended", [](Bytes& b) { b.push_back(0); }},
        // What a power loss can leave of a bundle renamed in before its bytes reached the disk.
        {"emptied", [](Bytes& b) { b.clear(); }},
        {"zeroed", [](Bytes& b) { std::fill(b.begin(), b.end(), std::uint8_t{0}); }},
    };
    // The downloader's look finds the damage, made on the main thread or off it.
    for (const bool offThread : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (offThread ? ", off the main thread" : ", at once"));
            const auto scheme = MakeScheme("xor");
            DownloadFirstIntoCache(scheme);
            const auto damaged = CacheDirectory() / first.bundles[0].fileName;
            auto bytes = ReadFile(damaged);
            c.damage(bytes);
            WriteFile(damaged, bytes);

            NewRun(source);
            auto package = OpenOnline(scheme, false);
            Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
            auto downloader =
                offThread ? Finished(package->CreateDownloaderAsync(10, 3)) : package->CreateDownloader(10, 3);
            EXPECT_FALSE(std::filesystem::exists(damaged));
            EXPECT_EQ(downloader->TotalDownloadCount(), 1);
            EXPECT_EQ(downloader->TotalDownloadBytes(), first.bundles[0].size);
        }
    }
}

TEST_F(CacheTest, ABundleDamagedAfterItsDownloadIsNeverLoaded) {
    const auto scheme = MakeScheme("aes");
    auto package = DownloadFirstIntoCache(scheme);
    const auto& bundle = first.bundles[0];  // the folder of the code
    auto bytes = ReadFile(CacheDirectory() / bundle.fileName);
    // The size stays the same and the run goes on: this package has already accepted the file, so
    // the load itself has to check the bytes again.
    bytes[bytes.size() / 3] ^= 0x40;
    WriteFile(CacheDirectory() / bundle.fileName, bytes);

    auto handle = package->LoadTextAssetAsync(CodeLocation);
    Await(handle);
    EXPECT_EQ(handle->GetTextAsset(), nullptr);
    EXPECT_EQ(handle->Error(), "Package 'main': the bundle '" + bundle.fileName + "' holding '" + CodeLocation +
                                   "' was damaged in the cache (wrong size or CRC-32) and has been deleted; it "
                                   "counts as missing until it is downloaded again.");
    EXPECT_FALSE(std::filesystem::exists(CacheDirectory() / bundle.fileName));
    // The deletion also has to reach the package's own view of the cache, or the bundle could not
    // be downloaded again in this run.
    EXPECT_EQ(package->CreateDownloader(10, 3)->TotalDownloadCount(), 1);
}

TEST_F(CacheTest, BytesThatAreNotTheManifestsBundleAreNeverStored) {
    std::filesystem::create_directories(CacheDirectory());
    const Bytes good(1000, 7);
    const auto sha = Kelvane::Net::Sha256::Hex(good);
    const ManifestBundle bundle{
        PackageFileNames::BundleFileName(sha), sha, 1000, Zeltra::AssetBundleChecksum::Of(good), {}};
    auto parameters = FileSystemParameters::CreateDefaultCacheFileSystemParameters(nullptr, nullptr);
    PackageFileSystem cache("main", CacheDirectory(), parameters);
    Bytes wrong = good;
    wrong[10] = 8;
    EXPECT_THROW(cache.StoreBundle(bundle, wrong), IOException);
    EXPECT_THROW(cache.StoreBundle(bundle, Bytes(999, 7)), IOException);
    EXPECT_TRUE(BundleFilesIn(CacheDirectory()).empty());
    cache.StoreBundle(bundle, good);
    EXPECT_EQ(ReadFile(CacheDirectory() / bundle.fileName), good);
}

TEST_F(CacheTest, ClearingRemovesTheBundlesTheModeNames) {
    const auto scheme = MakeScheme("chacha20");
    auto package = DownloadFirstIntoCache(scheme);
    // 64 characters is the length of a SHA-256 in hex, so the file has a valid bundle name that no
    // manifest mentions.
    const auto stale = CacheDirectory() / PackageFileNames::BundleFileName(std::string(64, 'e'));
    WriteFile(stale, Bytes{1});
    // Interrupted downloads: one of a bundle no longer used, one of a bundle of the active manifest.
    const auto part = [](std::filesystem::path path, const char* suffix) { return path += suffix; };
    const auto used = CacheDirectory() / first.bundles.front().fileName;
    // Writes four files: a part and its info file for each of the two bundles. The used bundle is
    // also there complete.
    for (const auto& bundle : {stale, used})
        for (const auto* suffix : {".part", ".part.info"}) WriteFile(part(bundle, suffix), Bytes{2});

    Expect(package->ClearCacheFilesAsync(ClearCacheMode::UnusedBundleFiles), OperationStatus::Succeeded);
    // Comparing whole sets checks both directions: the stale bundle is gone and each bundle of the
    // active manifest is still there.
    EXPECT_EQ(BundleFilesIn(CacheDirectory()), BundleNames(first));
    EXPECT_FALSE(std::filesystem::exists(part(stale, ".part")) || std::filesystem::exists(part(stale, ".part.info")))
        << "the unused bundle's part was kept";
    EXPECT_TRUE(std::filesystem::exists(part(used, ".part")) && std::filesystem::exists(part(used, ".part.info")))
        << "the part of a bundle in use was removed";
    // This mode makes no exception for the active manifest: its bundles and their parts go too,
    // and only then is everything missing again.
    Expect(package->ClearCacheFilesAsync(ClearCacheMode::AllBundleFiles), OperationStatus::Succeeded);
    EXPECT_TRUE(BundleFilesIn(CacheDirectory()).empty());
    EXPECT_FALSE(std::filesystem::exists(part(used, ".part"))) << "clearing every bundle kept a part";
    EXPECT_TRUE(std::filesystem::exists(CacheDirectory() / "main_1.0.manifest")) << "manifests are kept";
    EXPECT_EQ(package->CreateDownloader(10, 3)->TotalDownloadCount(), static_cast<int>(first.bundles.size()));
}

// The files the process holds open under `directory`, removed ones included.
std::set<std::string> OpenFilesUnder(const std::filesystem::path& directory) {
    std::set<std::string> open;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        // Linux adds " (deleted)" to the link target of a file that was removed while open. The
        // start of the path stays the same, so such files are still found.
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(directory.string())) open.insert(target);
    }
    return open;
}

TEST_F(CacheTest, ClearedBundlesAreNotHeldOpenAndLoadAgainOnceDownloaded) {
    const auto scheme = MakeScheme("xor");  // streamed: its bundles stay open between loads
    auto package = DownloadFirstIntoCache(scheme);
    EXPECT_EQ(LoadText(*package, CodeLocation), "code v1");
    EXPECT_FALSE(OpenFilesUnder(CacheDirectory()).empty()) << "the loaded bundle was not kept open";

    Expect(package->ClearCacheFilesAsync(ClearCacheMode::AllBundleFiles), OperationStatus::Succeeded);
    // A removed file keeps its disk space until its last descriptor is closed, so clearing has to
    // close the bundles as well. Comparing with an empty set prints the names that are still open.
    EXPECT_EQ(OpenFilesUnder(CacheDirectory()), std::set<std::string>{});
    auto downloader = package->CreateDownloader(2, 0);
    downloader->BeginDownload();
    Expect(downloader, OperationStatus::Succeeded);
    // Has to read the newly downloaded file, so nothing the first load kept may be reused after
    // the clearing.
    EXPECT_EQ(LoadText(*package, CodeLocation), "code v1");
}

// A bundle file cut short after a load (disk damage in the run) fails the next loads with the bundle named, also
// while the bundle is kept open (XOR streams it): each load looks for the file at its size first.
TEST_F(CacheTest, ABundleCutShortAfterALoadFailsTheNextLoads) {
    for (const auto& name : SchemeNames()) {
        const auto scheme = MakeScheme(name);
        auto package = DownloadFirstIntoCache(scheme);
        EXPECT_EQ(LoadText(*package, CodeLocation), "code v1") << name;
        const auto& bundle = first.bundles[0];  // the folder of the code
        // Cuts the file in place, so a descriptor opened by the first load refers to the shortened
        // file too.
        std::filesystem::resize_file(CacheDirectory() / bundle.fileName, static_cast<std::uintmax_t>(bundle.size / 2));
        // Loads twice, because the first failure must not leave a state in which the second load
        // appears to succeed.
        for (int load = 0; load < 2; ++load) {
            auto handle = package->LoadTextAssetAsync(CodeLocation);
            Await(handle);
            EXPECT_EQ(handle->GetTextAsset(), nullptr) << name << ", load " << load;
            EXPECT_THAT(handle->Error(), HasSubstr("the bundle '" + bundle.fileName + "' holding '" + CodeLocation))
                << name;
        }
        // Drops the manager before the next round deletes the cache folder it works on.
        manager.reset();
    }
}

TEST_F(CacheTest, AnInstallOverAnotherVersionClearsWhatTheModeSays) {
    // Pairs a mode with what must survive it. Clearing bundles leaves the manifest, and clearing
    // all cache files removes both.
    struct Case {
        InstallClearMode mode;
        bool bundlesKept;
        bool manifestKept;
    };
    const std::vector<Case> cases{{InstallClearMode::ClearNothing, true, true},
                                  {InstallClearMode::ClearAllBundleFiles, false, true},
                                  {InstallClearMode::ClearAllCacheFiles, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Set again in each round, because the round before left 1.1.0 behind and the cache must
        // be filled by the older version.
        Zeltra::Application::SetVersion("1.0.0");
        const auto scheme = MakeScheme("xor");
        DownloadFirstIntoCache(scheme);
        ASSERT_FALSE(BundleFilesIn(CacheDirectory()).empty());

        Zeltra::Application::SetVersion("1.1.0");
        NewRun(source);
        auto package = manager->CreatePackage("main");
        // Built by hand, because the clear mode has to be added to the cache parameters before the
        // package is initialized.
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<LocalRemoteServices>(), scheme.decryption);
        cache.AddParameter(FileSystemParameters::InstallClearModeName, c.mode);
        Expect(package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}), OperationStatus::Succeeded);
        EXPECT_EQ(!BundleFilesIn(CacheDirectory()).empty(), c.bundlesKept);
        EXPECT_EQ(std::filesystem::exists(CacheDirectory() / "main_1.0.manifest"), c.manifestKept);
    }
}

using StoredBundles = std::vector<std::pair<ManifestBundle, Bytes>>;

// Stores the bundles into the cache again and again, acknowledging each store before it starts writing (a kill
// then lands inside the write) or after it finished.
[[noreturn]] void StoreForever(const std::filesystem::path& root, const StoredBundles& bundles, bool ackBeforeWrite,
                               int ack) {
    auto parameters = FileSystemParameters::CreateDefaultCacheFileSystemParameters(nullptr, nullptr);
    PackageFileSystem cache("main", root, parameters);
    // Has no end of its own; the process runs until it is killed or a store throws. The index
    // wraps around, so with three bundles the fourth round (i = 3) writes the first bundle again.
    for (std::size_t i = 0;; ++i) {
        const auto& [bundle, bytes] = bundles[i % bundles.size()];
        std::error_code ignored;
        // Removes the finished file, so each round starts with nothing under the hash name. In the
        // first rounds there may be nothing to remove, and that error is ignored.
        std::filesystem::remove(root / bundle.fileName, ignored);
        if (ackBeforeWrite) Kelvane::Testing::Acknowledge(ack);
        cache.StoreBundle(bundle, bytes);
        if (!ackBeforeWrite) Kelvane::Testing::Acknowledge(ack);
    }
}

bool HasTemporary(const std::filesystem::path& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
    return false;
}

// Runs the stores in a child; after `steps` acknowledgements, and once a temporary file is there when
// `whileWriting`, kills it with SIGKILL. Returns whether a temporary file was there at the kill.
bool KillDuringStores(const std::filesystem::path& root, const StoredBundles& bundles, bool whileWriting, int steps) {
    // Carries one byte per acknowledgement from the child to the parent, which counts them to
    // choose the moment of the kill.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Does not return, so the child cannot run on into the rest of the test.
        StoreForever(root, bundles, whileWriting, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    char byte = 0;
    // Also stops if the child dies early: the parent has closed its own write end, so read then
    // gives 0 and does not wait forever.
    for (int acknowledged = 0; acknowledged < steps && ::read(pipeEnds[0], &byte, 1) == 1;) ++acknowledged;
    // An acknowledgement sent before a write does not mean that the temporary file exists yet. The
    // wait for it is limited to five seconds, after which the kill happens anyway and the caller
    // sees false.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (whileWriting && !HasTemporary(root) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    const bool temporary = HasTemporary(root);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeEnds[0]);
    // A child that exited by itself was not interrupted, so the state of the cache would say
    // nothing about a kill.
    if (!WIFSIGNALED(status)) throw std::runtime_error("the child stopped by itself");
    return temporary;
}

TEST_F(CacheTest, AKillInTheMiddleOfACacheWriteLeavesNoFileUnderAHashName) {
    std::mt19937 random(20261224);
    StoredBundles bundles;
    for (int i = 0; i < 3; ++i) {
        Bytes bytes(4 << 20);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        const auto sha = Kelvane::Net::Sha256::Hex(bytes);
        bundles.push_back({{PackageFileNames::BundleFileName(sha),
                            sha,
                            static_cast<std::int64_t>(bytes.size()),
                            Zeltra::AssetBundleChecksum::Of(bytes),
                            {}},
                           std::move(bytes)});
    }
    std::filesystem::create_directories(CacheDirectory());
    struct KillPoint {
        const char* name;
        bool ackBeforeWrite;  // and killed once its temporary file is there
        int steps;
    };
    const std::vector<KillPoint> points{{"inside the first write", true, 1},
                                        {"inside the second write", true, 2},
                                        {"inside a rewrite of the first bundle", true, 4},
                                        {"just after a finished store", false, 2},
                                        {"just after a rewrite", false, 5}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        const bool interrupted = KillDuringStores(CacheDirectory(), bundles, point.ackBeforeWrite, point.steps);
        if (point.ackBeforeWrite) {
            EXPECT_TRUE(interrupted) << "the kill landed inside the write";
        }
        for (const auto& name : BundleFilesIn(CacheDirectory()))
            EXPECT_EQ(PackageFileNames::BundleFileName(Kelvane::Net::Sha256::Hex(ReadFile(CacheDirectory() / name))),
                      name)
                << "a file under a hash name holds exactly the bytes of that hash";
    }
    const auto scheme = MakeScheme("xor");
    OpenOnline(scheme, false);
    for (const auto& entry : std::filesystem::directory_iterator(CacheDirectory())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(PackageFileNames::IsBundleFileName(name) || name == "installed.version")
            << "left over after opening the cache: " << name;
    }
}

}  // namespace
}  // namespace PackagesTest
