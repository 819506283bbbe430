// The transport through the faults a real network produces: each fault ends in a clear error without a
// corrupt file in the cache, then a retry against a healthy server succeeds and leaves exactly the verified file.

#include <tuple>

#include <gtest/gtest.h>

#include "tests/Net/NetTestSupport.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/LoopbackPort.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

constexpr std::size_t kFileSize = 300000;
constexpr std::uint64_t kCutAt = 100000;

enum class Retry {
    FromZero,  // the healthy try asks for the whole file
    Resumes,   // it asks for the rest and keeps the bytes before kCutAt
    Restarts,  // it asks for the rest, the server sends the whole file, the client starts again
};

struct FaultCase {
    const char* name = "";
    Fault fault = Fault::None;
    std::uint64_t afterBytes = 0;
    int tries = 0;           // for FailFirstTries
    int faultedTries = 1;    // tries made while the fault is on
    std::string error = {};  // each faulted try's error contains this ("{url}" and "{name}" are filled in)
    bool nothingListening = false;
    std::optional<std::string> servedFirst = {};  // other content on the server during the faulted tries
    Fault retryFault = Fault::None;               // the server the retry meets
    Retry retry = Retry::FromZero;
};

std::string Fill(std::string text, const std::string& url, const std::string& name) {
    for (const auto& [key, value] : {std::pair{std::string("{url}"), url}, std::pair{std::string("{name}"), name}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    }
    return text;
}

const std::string kExpected = PatternBytes(kFileSize, 7);

const FaultCase kCases[] = {
    {.name = "NothingListening", .fault = Fault::None, .error = "Connection refused", .nothingListening = true},
    {.name = "NotFound", .fault = Fault::NotFound, .error = "HTTP 404 Not Found for {url}"},
    {.name = "ServerError", .fault = Fault::ServerError, .error = "HTTP 500 Internal Server Error for {url}"},
    {.name = "BodyCutShort",
     .fault = Fault::CutShort,
     .afterBytes = kCutAt,
     .error = "Transferred a partial file",
     .retry = Retry::Resumes},
    {.name = "BodyStalls",
     .fault = Fault::Stall,
     .afterBytes = kCutAt,
     .error = "Timeout was reached",
     .retry = Retry::Resumes},
    {.name = "WrongBytes", .fault = Fault::WrongBytes, .error = "SHA-256 mismatch for {name}"},
    {.name = "FileTooShort",
     .fault = Fault::None,
     .error = "Size mismatch for {name}: expected 300000 bytes",
     .servedFirst = kExpected.substr(0, kFileSize - 10)},
    {.name = "FirstTwoTriesFail",
     .fault = Fault::FailFirstTries,
     .tries = 2,
     .faultedTries = 2,
     .error = "HTTP 500 Internal Server Error for {url}",
     .retryFault = Fault::FailFirstTries},
    {.name = "ContentChangedBetweenTries",
     .fault = Fault::CutShort,
     .afterBytes = kCutAt,
     .error = "Transferred a partial file",
     .servedFirst = PatternBytes(kFileSize, 8),
     .retry = Retry::Restarts},
    {.name = "RangeIgnored",
     .fault = Fault::CutShort,
     .afterBytes = kCutAt,
     .error = "Transferred a partial file",
     .retryFault = Fault::IgnoreRange,
     .retry = Retry::Restarts},
};

void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

// Each fault with the part synced before its rename and without.
class TransportFaultsTest : public ::testing::TestWithParam<std::tuple<FaultCase, bool>> {};

TEST_P(TransportFaultsTest, FailsClearlyThenAHealthyRetryCompletesTheVerifiedFile) {
    const FaultCase& row = std::get<0>(GetParam());
    const bool synced = std::get<1>(GetParam());  // captured below, so not a structured binding (clang)
    TempDirectory serverRoot("kelvane-served");
    TempDirectory cache("kelvane-cache");
    const auto hash = Sha256Of(kExpected);
    const auto relative = "main/" + hash;
    serverRoot.Write(relative, row.servedFirst.value_or(kExpected));
    FaultServer server(serverRoot.path());
    server.SetFault(row.fault, row.afterBytes, row.tries);
    Net::HttpClient client(TestSettings());

    const auto target = cache / hash;
    const auto healthyUrl = server.Url(relative);
    const auto faultedUrl =
        row.nothingListening ? "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/" + relative : healthyUrl;
    const auto request = [&](const std::string& url) {
        return Net::FileRequest{.url = url,
                                .target = target,
                                .expectedSize = kFileSize,
                                .expectedSha256 = hash,
                                .syncBeforeRename = synced};
    };

    for (int attempt = 0; attempt < row.faultedTries; ++attempt) {
        const auto failed = DownloadNow(client, request(faultedUrl)).result;
        EXPECT_FALSE(failed.succeeded) << "try " << attempt;
        EXPECT_THAT(failed.error, ::testing::HasSubstr(Fill(row.error, faultedUrl, hash))) << "try " << attempt;
        EXPECT_FALSE(Exists(target)) << "nothing unverified reaches the cache";
    }
    if (row.retry == Retry::FromZero) {
        EXPECT_FALSE(Exists(PartOf(target))) << "a part that cannot be the file is not kept";
    }

    if (row.servedFirst) server.Publish(relative, kExpected);
    if (row.retryFault == Fault::None) {
        server.Heal();
    } else if (row.retryFault != row.fault) {
        server.SetFault(row.retryFault);
    }
    server.ClearLog();
    const auto [retried, progress] = DownloadNow(client, request(healthyUrl));

    ASSERT_TRUE(retried.succeeded) << retried.error;
    EXPECT_EQ(ReadFile(target), kExpected);
    EXPECT_FALSE(Exists(PartOf(target)));
    EXPECT_FALSE(Exists(PartInfoOf(target)));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().bytesReceived, kFileSize);
    EXPECT_EQ(progress.back().bytesTotal, kFileSize);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& asked = requests.front();
    if (row.retry == Retry::FromZero) {
        EXPECT_EQ(asked.range, "");
        EXPECT_EQ(retried.resumedFrom, 0U);
        EXPECT_EQ(retried.bytesTransferred, kFileSize);
    } else {
        EXPECT_EQ(asked.range, "bytes=" + std::to_string(kCutAt) + "-");
        EXPECT_FALSE(asked.ifRange.empty()) << "a range is asked for only together with the validator";
        const bool resumed = row.retry == Retry::Resumes;
        EXPECT_EQ(asked.status, resumed ? 206 : 200);
        EXPECT_EQ(retried.resumedFrom, resumed ? kCutAt : 0U);
        EXPECT_EQ(retried.bytesTransferred, resumed ? kFileSize - kCutAt : kFileSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, TransportFaultsTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()), [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) +
                                    (std::get<1>(test.param) ? "Synced" : "Unsynced");
                         });

}  // namespace
}  // namespace Kelvane::Testing
