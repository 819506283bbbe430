// Closing the HTTP remote file source: a fetch that waits on a stalled server ends at once, later ones are
// refused, both saying the source was closed (not a timeout, which the launcher would take for a weak network).

#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "Platform/Packages/HttpRemoteFileSource.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/TempDirectory.h"

namespace WireTest {
namespace {

using Kelvane::Packages::HttpRemoteFileSource;
using Kelvane::Packages::RemoteFetchResult;
using Kelvane::Testing::Fault;
using Kelvane::Testing::FaultServer;
using Kelvane::Testing::TempDirectory;

// What a fetch ended with: its bytes as text, or its error.
std::string Outcome(const HttpRemoteFileSource& source, const std::string& url) {
    std::promise<RemoteFetchResult> answer;
    auto result = answer.get_future();
    source.Fetch(
        url, 0, [&answer](RemoteFetchResult fetched) { answer.set_value(std::move(fetched)); }, nullptr);
    const auto fetched = result.get();
    if (!fetched.succeeded) return "failed: " + fetched.error;
    return "fetched: " + std::string(fetched.bytes.begin(), fetched.bytes.end());
}

TEST(HttpRemoteFileSource, ClosingEndsAWaitingFetchAndRefusesLaterOnes) {
    TempDirectory temp("kelvane-wire");
    temp.Write("slow.bin", std::string(4096, 'x'));
    temp.Write("small.txt", "hello");
    FaultServer server(temp.path());
    HttpRemoteFileSource source;  // the default stall limit is far off: only closing ends the fetch early
    EXPECT_EQ(Outcome(source, server.Url("small.txt")), "fetched: hello");

    server.SetFault(Fault::Stall, 10);
    auto waiting = std::async(std::launch::async, [&] { return Outcome(source, server.Url("slow.bin")); });
    for (int i = 0; i < 5000 && server.BytesSent() < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(server.BytesSent(), 10U) << "the stalled response did not begin";
    source.Close();
    EXPECT_EQ(waiting.get(),
              "failed: The remote file source was closed before " + server.Url("slow.bin") + " was fetched.");
    EXPECT_EQ(Outcome(source, server.Url("small.txt")),
              "failed: The remote file source was closed before " + server.Url("small.txt") + " was fetched.");
    server.Heal();
}

}  // namespace
}  // namespace WireTest
