// The downloader's pace does not hang on the frame rate: a try that ends starts the next bundle from the
// transport's thread, so a game running few frames still keeps its connections busy. Progress and the end are
// still reported in frames.

#include <gmock/gmock.h>

#include "tests/Download/FaultServerFixture.h"

namespace DownloadTest {
namespace {

class FramePaceTest : public FaultServerFixture {};

TEST_F(FramePaceTest, BundlesFollowEachOtherWithoutAFrameBetween) {
    PrepareDownload();
    auto downloader = package->CreateDownloader(1, 0);  // one at a time: each start waits for the try before
    const auto bundles = build.manifest.bundles.size();
    ASSERT_GT(bundles, 2U);
    const auto requested = [&] {
        std::size_t count = 0;
        for (const auto& bundle : build.manifest.bundles) count += RequestsFor(bundle.fileName).empty() ? 0 : 1;
        return count;
    };
    server->ClearLog();
    downloader->BeginDownload();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (requested() == 0 && std::chrono::steady_clock::now() < limit) {
        driver.Step();  // the free-space check, then the first bundle
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(requested(), 0U) << "the first bundle was never asked for";

    // No frame from here on: only the transport's threads can start the others.
    while (requested() < bundles && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(requested(), bundles) << "the next bundle waited for a frame";
    EXPECT_FALSE(downloader->IsDone()) << "the end is reported in a frame";

    while (!downloader->IsDone() && std::chrono::steady_clock::now() < limit) {
        driver.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
    EXPECT_EQ(VerifiedBundlesInCache(), static_cast<int>(bundles));
}

}  // namespace
}  // namespace DownloadTest
