// The pause between the tries of a failed bundle: its length after each failed try, a server that refuses and then
// recovers (the download succeeds after the pause, and the pause is taken between the tries while frames go on),
// and a cancel during a long pause, which ends the download at once. Times are checked as bounds only: at least the
// pause, and far below what a blocked frame or a pause that ignores the cancel would take.

#include <gmock/gmock.h>

#include "tests/Download/FaultServerFixture.h"

namespace DownloadTest {
namespace {

using std::chrono::milliseconds;

TEST(RetryPause, DoublesFromTheFirstUpToTheLongestAndTheJitterOnlyLengthens) {
    const RetryPause pause{.first = milliseconds(1000), .longest = milliseconds(4000), .jitter = 0.25};
    struct Case {
        int triesMade;
        double random;
        milliseconds expected;
    };
    for (const auto& c : std::vector<Case>{{1, 0.0, milliseconds(1000)},
                                           {2, 0.0, milliseconds(2000)},
                                           {3, 0.0, milliseconds(4000)},
                                           {4, 0.0, milliseconds(4000)},
                                           {30, 0.0, milliseconds(4000)},
                                           {1, 0.5, milliseconds(1125)},
                                           {3, 0.999, milliseconds(4999)}}) {
        EXPECT_EQ(pause.After(c.triesMade, c.random), c.expected) << c.triesMade << " tries, random " << c.random;
    }
    EXPECT_EQ(RetryPause{.first = milliseconds(0)}.After(3, 0.9), milliseconds(0)) << "no pause configured";
    EXPECT_EQ((RetryPause{.first = milliseconds(500), .longest = milliseconds(100), .jitter = 0}.After(5, 0.5)),
              milliseconds(500))
        << "a longest below the first keeps the first";
}

class RetryPauseTest : public FaultServerFixture {
protected:
    // Runs frames until the downloader is done or `limit` has passed; returns the longest frame.
    milliseconds RunUntilDone(const std::shared_ptr<Downloader>& downloader, std::chrono::seconds limit,
                              const std::function<void()>& eachFrame = {}) {
        milliseconds longest{0};
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!downloader->IsDone() && std::chrono::steady_clock::now() < end) {
            const auto started = std::chrono::steady_clock::now();
            driver.Step();
            longest =
                std::max(longest, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started));
            if (eachFrame) eachFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return longest;
    }

    int Refused() const {
        const auto requests = server->Requests();
        return static_cast<int>(
            std::count_if(requests.begin(), requests.end(), [](const auto& request) { return request.status == 500; }));
    }
};

TEST_F(RetryPauseTest, ARefusingServerIsAskedAgainOnlyAfterThePauseAndTheDownloadSucceeds) {
    retryPause = {.first = milliseconds(1500), .longest = milliseconds(3000), .jitter = 0.25};
    const auto downloader = PrepareDownload(2);
    server->ClearLog();
    server->SetFault(Fault::FailFirstTries, 0, 1);  // the first bundle request is refused, later ones are served
    const auto started = std::chrono::steady_clock::now();
    downloader->BeginDownload();
    std::optional<std::chrono::steady_clock::time_point> refusedAt;
    std::size_t requestsWhenRefused = 0;
    std::size_t requestsDuringPause = 0;
    int framesDuringPause = 0;
    const auto longestFrame = RunUntilDone(downloader, std::chrono::seconds(30), [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!refusedAt && Refused() == 1) {
            refusedAt = now;
            requestsWhenRefused = server->Requests().size();
        }
        // Well inside the pause, whatever the machine's load: no request may come for the refused bundle.
        if (refusedAt && now - *refusedAt < milliseconds(1000)) {
            ++framesDuringPause;
            requestsDuringPause = server->Requests().size();
        }
    });
    const auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();
    ASSERT_TRUE(refusedAt) << "no request was refused";
    EXPECT_EQ(VerifiedBundlesInCache(), static_cast<int>(build.manifest.bundles.size()));
    // Every bundle once, and the refused one twice: the refusal, then its next try after the pause.
    EXPECT_EQ(server->Requests().size(), build.manifest.bundles.size() + 1);
    EXPECT_EQ(Refused(), 1);
    EXPECT_GE(elapsed, milliseconds(1500)) << "the next try did not wait for the pause";
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    // The other bundles were in flight at the refusal; the refused one's next try came later.
    EXPECT_LE(requestsDuringPause, build.manifest.bundles.size());
    EXPECT_GT(framesDuringPause, 1) << "the pause held the frames";
    EXPECT_LT(longestFrame, milliseconds(1000)) << "a frame waited for the pause";
}

TEST_F(RetryPauseTest, ACancelDuringThePauseEndsTheDownloadAtOnce) {
    retryPause = {.first = std::chrono::minutes(2), .longest = std::chrono::minutes(2), .jitter = 0};
    const auto downloader = PrepareDownload(3);
    server->ClearLog();
    server->SetFault(Fault::FailFirstTries, 0, 1);
    downloader->BeginDownload();
    RunUntilDone(downloader, std::chrono::seconds(20), [&] {
        // Once everything but the refused bundle is stored, the download is only pausing.
        if (Refused() == 1 && VerifiedBundlesInCache() + 1 == static_cast<int>(build.manifest.bundles.size()))
            manager->Shutdown();
    });
    ASSERT_TRUE(downloader->IsDone()) << "the cancel did not end the pause";
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    EXPECT_EQ(Refused(), 1);
    EXPECT_EQ(server->Requests().size(), build.manifest.bundles.size()) << "the refused bundle was tried again";
}

}  // namespace
}  // namespace DownloadTest
