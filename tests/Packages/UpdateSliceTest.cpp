// The manager's per-frame update within its time slice: work that finishes inside it completes in that update,
// and so do the operations its completion starts; work that outlasts it stays pending without holding frames up.

#include <gmock/gmock.h>

#include <functional>
#include <mutex>

#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

// A slice no machine load can use up, so "within the slice" never depends on how busy the machine is.
constexpr std::int64_t GenerousSliceMilliseconds = 60'000;

// Serves the files of a directory, but holds every fetch until Release.
class HeldFileSource final : public IRemoteFileSource {
public:
    explicit HeldFileSource(std::filesystem::path directory) : _files(std::move(directory)) {}
    void Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done,
               std::shared_ptr<RemoteCancellation> cancellation) const override {
        {
            std::lock_guard lock(_mutex);
            if (!_open) {
                _held.push_back({url, timeoutSeconds, std::move(done), std::move(cancellation)});
                return;
            }
        }
        _files.Fetch(url, timeoutSeconds, std::move(done), std::move(cancellation));
    }
    void Release() const {
        std::vector<HeldFetch> held;
        {
            std::lock_guard lock(_mutex);
            _open = true;
            held.swap(_held);
        }
        for (auto& fetch : held)
            _files.Fetch(fetch.url, fetch.timeoutSeconds, std::move(fetch.done), std::move(fetch.cancellation));
    }

private:
    struct HeldFetch {
        std::string url;
        int timeoutSeconds;
        RemoteFetchCallback done;
        std::shared_ptr<RemoteCancellation> cancellation;
    };

    LocalFileSource _files;
    mutable std::mutex _mutex;
    mutable std::vector<HeldFetch> _held;
    mutable bool _open = false;
};

class UpdateSliceTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        WriteSource(temp / "source", GameFiles());
        BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    }

    const Scheme scheme = MakeScheme("chacha20");
};

TEST_F(UpdateSliceTest, EachOperationThatFinishesWithinTheSliceCompletesInTheFrameItStarts) {
    NewRun(std::make_shared<LocalFileSource>(ServerDirectory()));
    manager->SetOperationTimeSlice(GenerousSliceMilliseconds);
    auto package = manager->CreatePackage("main");
    auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(std::make_shared<LocalRemoteServices>(),
                                                                              scheme.decryption);
    cache.AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
    auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
    builtin->AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
    std::shared_ptr<AssetHandle> text;
    // The start sequence's operations, in its order. File work finishes within the slice: one frame later it has
    // completed. Work that waits on the server is only polled briefly, never slept on (a busy machine can take
    // longer than the poll to answer even from a local file), so it is awaited instead.
    struct Step {
        const char* name;
        bool waitsOnServer;
        std::function<std::shared_ptr<AsyncOperation>()> start;
    };
    const std::vector<Step> steps{
        {"opening online", false,
         [&] {
             return package->InitializeAsync(OnlinePlayModeParameters{cache, *builtin});
         }},
        {"the version from the server", true, [&] { return package->RequestPackageVersionAsync(false, 60); }},
        {"the manifest", true, [&] { return package->UpdatePackageManifestAsync("1.0", 60); }},
        {"a text asset of the built-in copy", false,
         [&] {
             text = package->LoadTextAssetAsync(KeyLocation);
             return std::dynamic_pointer_cast<AsyncOperation>(text);
         }},
        {"clearing the cache", false, [&] { return package->ClearCacheFilesAsync(ClearCacheMode::AllBundleFiles); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto operation = step.start();
        ASSERT_NE(operation, nullptr);
        EXPECT_FALSE(operation->IsDone()) << "it completes in the manager's update, not when it starts";
        if (step.waitsOnServer) {
            Expect(operation, OperationStatus::Succeeded);
            continue;
        }
        driver.Step();
        ASSERT_EQ(operation->Status(), OperationStatus::Succeeded) << operation->Error();
    }
    ASSERT_NE(text->GetTextAsset(), nullptr);
    EXPECT_EQ(text->GetTextAsset()->text(), "dynamic key");

    // A held scene load reads its data within the slice, and the engine parses it at once: all but the
    // activation is done in the frame the load starts.
    const auto scene = package->LoadSceneAsync(SceneLocation, Zeltra::LoadSceneMode::Additive, true);
    EXPECT_EQ(scene->Progress(), 0.0F);
    driver.Step();
    EXPECT_FLOAT_EQ(scene->Progress(), 0.9F) << scene->Error();
    EXPECT_FALSE(scene->IsDone());
}

TEST_F(UpdateSliceTest, OperationsThatACompletionStartsAreAdvancedInTheSameUpdate) {
    manager->SetOperationTimeSlice(GenerousSliceMilliseconds);
    auto package = OpenOffline(scheme);
    // As the start sequence does: each awaited completion resumes code that starts the next load.
    auto chain = [](std::shared_ptr<Package> source) -> Async::Task<std::vector<std::string>> {
        const auto manifest = source->UpdatePackageManifestAsync("1.0", 60);
        co_await manifest->WaitForCompletion();
        std::vector<std::string> texts;
        for (const char* location : {ListLocation, KeyLocation, CodeLocation}) {
            const auto handle = source->LoadTextAssetAsync(location);
            co_await handle->WaitForCompletion();
            const auto asset = handle->GetTextAsset();
            texts.emplace_back(asset ? asset->text() : "<failed: " + handle->Error() + ">");
            handle->Release();
        }
        co_return texts;
    }(package);
    EXPECT_FALSE(chain.IsCompleted());
    driver.Step();
    ASSERT_TRUE(chain.IsCompleted()) << "each load started by a completion waited for a later frame";
    EXPECT_THAT(chain.Result(), ::testing::ElementsAre("aot list", "dynamic key", "code v1"));
}

TEST_F(UpdateSliceTest, ADownloadStartsItsTransfersInTheUpdateOfTheFrameItBegins) {
    const auto source = std::make_shared<LocalFileSource>(ServerDirectory());
    NewRun(source);
    manager->SetOperationTimeSlice(GenerousSliceMilliseconds);
    auto package = OpenOnline(scheme, false);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    const int fetchesBefore = source->fetches;
    auto downloader = package->CreateDownloader(10, 0);
    ASSERT_GT(downloader->TotalDownloadCount(), 0);
    downloader->BeginDownload();
    driver.Step();
    // No further frame runs: the free-space check was waited for, so the transfers are under way already.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (source->fetches == fetchesBefore && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_GT(source->fetches, fetchesBefore) << "the transfers waited for a later frame";
    Expect(downloader, OperationStatus::Succeeded);
}

TEST_F(UpdateSliceTest, WorkThatOutlastsTheSliceStaysPendingAndCompletesOnceItIsDone) {
    const auto source = std::make_shared<HeldFileSource>(ServerDirectory());
    // Released on every way out, so the held fetch is answered.
    const std::unique_ptr<const HeldFileSource, void (*)(const HeldFileSource*)> release(
        source.get(), [](const HeldFileSource* held) { held->Release(); });
    NewRun(source);
    manager->SetOperationTimeSlice(PackageManager::MinimumTimeSliceMilliseconds);
    auto package = OpenOnline(scheme, false);
    const auto request = package->RequestPackageVersionAsync(false, 60);
    driver.Step(3);
    EXPECT_EQ(request->Status(), OperationStatus::Processing) << "the frames went on while the fetch was held";
    source->Release();
    Expect(request, OperationStatus::Succeeded);
    EXPECT_EQ(request->PackageVersion(), "1.0");
}

// A front end that draws frames bounds the wait for work: the update ends once the wait is over, long before its slice,
// and the work completes in a later frame.
TEST_F(UpdateSliceTest, AShortWaitForWorkEndsTheUpdateLongBeforeTheSlice) {
    const auto source = std::make_shared<HeldFileSource>(ServerDirectory());
    const std::unique_ptr<const HeldFileSource, void (*)(const HeldFileSource*)> release(
        source.get(), [](const HeldFileSource* held) { held->Release(); });
    NewRun(source, std::chrono::milliseconds(1));
    manager->SetOperationTimeSlice(GenerousSliceMilliseconds);
    auto package = OpenOnline(scheme, false);
    const auto request = package->RequestPackageVersionAsync(false, 60);
    const auto start = std::chrono::steady_clock::now();
    driver.Step();
    const auto held = std::chrono::steady_clock::now() - start;
    EXPECT_LT(held, std::chrono::milliseconds(GenerousSliceMilliseconds) / 6) << "the update waited out its slice";
    EXPECT_EQ(request->Status(), OperationStatus::Processing);
    source->Release();
    Expect(request, OperationStatus::Succeeded);
    EXPECT_EQ(request->PackageVersion(), "1.0");
}

}  // namespace
}  // namespace PackagesTest
