// Destroying a package or shutting the manager down while a body stalls: the connection closes at once (the
// client's own stall limit is far away) and the operation has failed with the reason. A downloader hears
// nothing more, and the part it kept is resumed by the next download. A bundle that runs out of tries stops the
// other transfers the same way.

#include <gmock/gmock.h>

#include <fmt/format.h>

#include "tests/Download/FaultServerFixture.h"

namespace DownloadTest {
namespace {

using ::testing::HasSubstr;

constexpr auto PromptClose = std::chrono::seconds(2);

class CancelTransfersTest : public FaultServerFixture {
public:
    // Steps frames until `done` holds or `limit` has passed; whether it holds.
    bool StepUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            driver.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // After a download stopped while the big bundle stalled: that connection closes at once, no progress is
    // reported (`snapshotsAfterStop` counts it), the part stays, and the next download asks only for the rest.
    void ExpectStalledBundleStoppedThenResumed(int closedBefore, const int& snapshotsAfterStop) {
        EXPECT_TRUE(StepUntil([&] { return server->StallsClosedByClient() > closedBefore; }, PromptClose))
            << "the stalled connection stayed open";
        EXPECT_EQ(server->OpenStalls(), 0);
        for (int frame = 0; frame < 20; ++frame) driver.Step();
        EXPECT_EQ(snapshotsAfterStop, 0) << "progress was reported after the download stopped";
        EXPECT_FALSE(fs::exists(BigPath()));
        EXPECT_GE(fs::file_size(BigPart()), StallAfter) << "the stop dropped the kept part";

        server->Heal();
        server->ClearLog();
        const auto resumed = Update(0);
        EXPECT_TRUE(resumed.succeeded) << resumed.error;
        const auto requests = RequestsFor(big.fileName);
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].range, fmt::format("bytes={}-", StallAfter));
        EXPECT_EQ(VerifiedBundlesInCache(), static_cast<int>(build.manifest.bundles.size()));
    }
};

struct CancelCase {
    const char* name;
    std::function<void(ResourcePackageManager&)> cancel;
    const char* errorPart;
};

const std::vector<CancelCase> Cancels{
    {"package destroyed",
     [](ResourcePackageManager& running) {
         auto destroyed = running.DestroyPackageAsync("main");
         EXPECT_NE(destroyed->Status(), OperationStatus::Failed) << destroyed->Error();
     },
     "Package 'main' was destroyed."},
    {"manager shut down", [](ResourcePackageManager& running) { running.Shutdown(); }, "was shut down"},
};

TEST_F(CancelTransfersTest, CancellingWhileABodyStallsClosesItAtOnceAndTheNextDownloadResumes) {
    // Only the cancel can end the stall within the bound.
    httpSettings.stallSeconds = 60;
    for (const auto& test : Cancels) {
        SCOPED_TRACE(test.name);
        fs::remove_all(temp / "cache");
        server->Heal();
        auto downloader = PrepareDownload(0);
        server->SetFault(Fault::Stall, StallAfter);
        bool cancelled = false;
        int snapshotsAfterCancel = 0;
        downloader->AddProgressCallback([&](const DownloadProgress&) { snapshotsAfterCancel += cancelled ? 1 : 0; });
        downloader->BeginDownload();
        ASSERT_TRUE(
            StepUntil([&] { return server->OpenStalls() > 0 && PartReaches(StallAfter); }, std::chrono::seconds(20)))
            << "the big bundle never stalled";
        const auto closedBefore = server->StallsClosedByClient();

        test.cancel(*manager);
        cancelled = true;
        EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
        EXPECT_THAT(downloader->Error(), HasSubstr(test.errorPart));
        ExpectStalledBundleStoppedThenResumed(closedBefore, snapshotsAfterCancel);
        EXPECT_THAT(downloader->Error(), HasSubstr(test.errorPart));
    }
}

// A small bundle's only try fails while the big one stalls: the download fails naming the small one, the big
// one's connection closes at once instead of at its stall limit, and its part is resumed by the next download.
TEST_F(CancelTransfersTest, ABundleOutOfTriesStopsTheOtherTransfersAndTheirPartsResume) {
    httpSettings.stallSeconds = 60;
    const auto failing = *std::find_if(build.manifest.bundles.begin(), build.manifest.bundles.end(),
                                       [&](const auto& bundle) { return bundle.fileName != big.fileName; });
    auto downloader = PrepareDownload(0);
    server->SetFaultFor(big.fileName, Fault::Stall, StallAfter);
    server->SetFaultFor(failing.fileName, Fault::Stall, 0);
    bool failed = false;
    int snapshotsAfterFailure = 0;
    downloader->AddProgressCallback([&](const DownloadProgress&) { snapshotsAfterFailure += failed ? 1 : 0; });
    downloader->BeginDownload();
    ASSERT_TRUE(
        StepUntil([&] { return server->OpenStalls() == 2 && PartReaches(StallAfter); }, std::chrono::seconds(20)))
        << "the two bundles never stalled together";
    const auto closedBefore = server->StallsClosedByClient();

    server->EndStallsOf(failing.fileName);  // its body ends short: the only try fails
    ASSERT_TRUE(StepUntil([&] { return downloader->IsDone(); }, PromptClose)) << "the download did not fail";
    failed = true;
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    EXPECT_THAT(downloader->Error(),
                HasSubstr(fmt::format("the bundle '{}' could not be downloaded (1 try)", failing.fileName)));
    ExpectStalledBundleStoppedThenResumed(closedBefore, snapshotsAfterFailure);
}

TEST_F(CancelTransfersTest, CancellingWhileAVersionOrManifestFetchStallsClosesItAtOnce) {
    struct FetchCase {
        const char* name;
        std::function<std::shared_ptr<AsyncOperation>(Package&)> start;
    };
    const std::vector<FetchCase> fetches{
        {"version request", [](Package& opened) { return opened.RequestPackageVersionAsync(true, 60); }},
        {"manifest update", [](Package& opened) { return opened.UpdatePackageManifestAsync("1.0", 60); }},
    };
    httpSettings.stallSeconds = 60;
    for (const auto& fetch : fetches) {
        for (const auto& test : Cancels) {
            SCOPED_TRACE(fmt::format("{}, {}", fetch.name, test.name));
            fs::remove_all(temp / "cache");
            server->Heal();
            OpenPackage();
            server->SetFault(Fault::Stall, 0);
            const auto operation = fetch.start(*package);
            ASSERT_TRUE(StepUntil([&] { return server->OpenStalls() > 0; }, std::chrono::seconds(20)))
                << "the fetch never stalled";
            const auto closedBefore = server->StallsClosedByClient();

            test.cancel(*manager);
            EXPECT_EQ(operation->Status(), OperationStatus::Failed);
            EXPECT_THAT(operation->Error(), HasSubstr(test.errorPart));
            EXPECT_TRUE(StepUntil([&] { return server->StallsClosedByClient() > closedBefore; }, PromptClose))
                << "the stalled connection stayed open";
            for (int frame = 0; frame < 20; ++frame) driver.Step();
            EXPECT_THAT(operation->Error(), HasSubstr(test.errorPart));
        }
    }
    server->Heal();
}

}  // namespace
}  // namespace DownloadTest
