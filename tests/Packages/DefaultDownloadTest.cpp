// The remote file source's default Download (one fetch into memory, checked, written atomically): a cancel
// before the answer stores nothing and answers cancelled.

#include <gmock/gmock.h>

#include "Platform/Net/Sha256.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

// Holds each fetch's answer until the test releases it.
class HeldSource final : public IRemoteFileSource {
public:
    void Fetch(const std::string&, int, RemoteFetchCallback done, std::shared_ptr<RemoteCancellation>) const override {
        held.push_back(std::move(done));
    }
    mutable std::vector<RemoteFetchCallback> held;
};

TEST(DefaultDownloadTest, ACancelBeforeTheAnswerStoresNothing) {
    enum class CancelAt { Never, BeforeStart, WhileFetching };
    struct Case {
        const char* name;
        CancelAt cancelAt;
        std::size_t fetches;
    };
    const std::vector<Case> cases{
        {"not cancelled", CancelAt::Never, 1},
        {"cancelled before it starts", CancelAt::BeforeStart, 0},
        {"cancelled while fetching", CancelAt::WhileFetching, 1},
    };
    const std::string body = "bundle bytes";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempDirectory temp;
        HeldSource source;
        auto cancellation = std::make_shared<RemoteCancellation>();
        if (test.cancelAt == CancelAt::BeforeStart) cancellation->Cancel();
        std::vector<RemoteDownloadResult> answers;
        source.Download({.url = "held://bundle",
                         .target = temp / "bundle",
                         .expectedSize = body.size(),
                         .expectedSha256 = Kelvane::Net::Sha256::Hex(Bytes(body.begin(), body.end())),
                         .cancellation = cancellation},
                        {}, [&](RemoteDownloadResult result) { answers.push_back(std::move(result)); });
        ASSERT_EQ(source.held.size(), test.fetches);
        if (test.cancelAt == CancelAt::WhileFetching) cancellation->Cancel();
        for (const auto& answer : source.held)
            answer({.succeeded = true, .bytes = Bytes(body.begin(), body.end()), .error = {}});

        ASSERT_EQ(answers.size(), 1U) << "done must be called exactly once";
        const bool stored = test.cancelAt == CancelAt::Never;
        EXPECT_EQ(answers[0].succeeded, stored) << answers[0].error;
        EXPECT_EQ(std::filesystem::exists(temp / "bundle"), stored);
        if (!stored) {
            EXPECT_THAT(answers[0].error, HasSubstr("The transfer of held://bundle was cancelled."));
        }
    }
}

}  // namespace
}  // namespace PackagesTest
