// The client's contract with the main thread: results and progress only inside Update(), nothing after a
// cancel, prompt shutdown, redirects within a bound, several transfers at once, HTTPS verified.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "tests/Net/NetTestSupport.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

using ::testing::HasSubstr;

// Runs the HTTP client against a local server that can stall or redirect, and checks what reaches
// the caller. Serve() puts a file under the served root and returns its URL; a test then starts
// requests and drives frames, through RunFramesUntil, FetchNow or DownloadNow or in its own
// Update() loop, until a condition holds. Faults are set on the server before the requests that
// should meet them. The server is built from root's path, so root is declared first and outlives
// it; the clients are locals of the tests and end before the fixture does. The HTTPS test uses no
// fixture and runs its own TLS server.
class HttpClientTest : public ::testing::Test {
protected:
    std::string Serve(const std::string& relative, const std::string& content) {
        root.Write(relative, content);
        return server.Url(relative);
    }

    TempDirectory root{"kelvane-served"};
    TempDirectory cache{"kelvane-cache"};
    FaultServer server{root.path()};
};

TEST_F(HttpClientTest, FetchesIntoMemoryWithTheResponsesValidators) {
    Net::HttpClient client(TestSettings());
    const auto result = FetchNow(client, {.url = Serve("main/version.txt", "1.0.42\n")});
    ASSERT_TRUE(result.succeeded) << result.error;
    EXPECT_EQ(result.body, "1.0.42\n");
    EXPECT_EQ(result.status, 200);
    // The tag is expected in its strong, quoted form; a weak one would begin with W/ and fail
    // here.
    EXPECT_THAT(result.etag, ::testing::StartsWith("\""));
    EXPECT_FALSE(result.lastModified.empty());
}

TEST_F(HttpClientTest, RunsManyTransfersAtOnceAndHandsEachItsOwnResult) {
    Net::HttpClient client(TestSettings());
    std::map<int, Net::FetchResult> results;
    std::map<int, std::string> expected;
    for (int file = 0; file < 24; ++file) {
        expected[file] = PatternBytes(20000 + static_cast<std::size_t>(file) * 997, static_cast<unsigned>(file));
        const auto url = Serve("main/f" + std::to_string(file), expected[file]);
        if (file % 2 == 0) {
            client.Fetch({.url = url},
                         [&results, file](Net::FetchResult result) { results[file] = std::move(result); });
        } else {
            client.Download({.url = url,
                             .target = cache / std::to_string(file),
                             .expectedSize = expected[file].size(),
                             .expectedSha256 = Sha256Of(expected[file]),
                             .syncBeforeRename = file % 4 == 1},
                            [&results, file](Net::FetchResult result) { results[file] = std::move(result); });
        }
    }
    RunFramesUntil(client, [&] { return results.size() == expected.size(); });
    for (const auto& [file, result] : results) {
        ASSERT_TRUE(result.succeeded) << file << ": " << result.error;
        const auto bytes = file % 2 == 0 ? result.body : ReadFile(cache / std::to_string(file));
        EXPECT_EQ(bytes, expected[file]) << file;
    }
    EXPECT_EQ(client.PendingCount(), 0U);
}

TEST_F(HttpClientTest, RequestsMayComeFromOtherThreadsWhileFramesRun) {
    Net::HttpClient client(TestSettings());
    // The files are written before any thread starts, so the threads do nothing but make requests.
    for (int file = 0; file < 8; ++file) Serve("main/f" + std::to_string(file), "content " + std::to_string(file));
    std::mutex mutex;
    std::map<std::string, std::string> bodies;
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            // Thread 0 asks for files 0 and 1, thread 3 for files 6 and 7: eight requests in all,
            // with no file asked for twice.
            for (int file = thread * 2; file < thread * 2 + 2; ++file) {
                const auto url = server.Url("main/f" + std::to_string(file));
                // The URL is copied into the callback because the requesting thread's own string
                // is gone by the time a frame delivers the result.
                client.Fetch({.url = url}, [&, url](Net::FetchResult result) {
                    std::lock_guard lock(mutex);
                    // A failure stores its error text as the body, so the map still grows to eight
                    // entries and the comparison at the end shows what went wrong.
                    bodies[url] = result.succeeded ? result.body : result.error;
                });
                ++made;
            }
        });
    }
    // Frames start running here while the threads may still be making requests; joining the
    // threads first would remove that overlap. The lock is held just for the check, as the
    // callbacks take the same mutex.
    RunFramesUntil(client, [&] {
        std::lock_guard lock(mutex);
        return made == 8 && bodies.size() == 8;
    });
    // A thread object must be joined before it is destroyed, or the program terminates.
    for (auto& thread : threads) thread.join();
    for (int file = 0; file < 8; ++file) {
        EXPECT_EQ(bodies[server.Url("main/f" + std::to_string(file))], "content " + std::to_string(file));
    }
}

TEST_F(HttpClientTest, CallbacksRunOnlyInsideUpdateOnTheCallingThread) {
    Net::HttpClient client(TestSettings());
    const auto content = PatternBytes(3 << 20);
    bool inUpdate = false;
    int outside = 0;
    std::vector<Net::FetchProgress> progress;
    std::optional<Net::FetchResult> done;
    const auto self = std::this_thread::get_id();
    client.Download(
        {.url = Serve("main/big", content), .target = cache / "big", .expectedSize = content.size()},
        [&](Net::FetchResult result) {
            outside += !inUpdate || std::this_thread::get_id() != self;
            done = std::move(result);
        },
        [&](const Net::FetchProgress& moved) {
            outside += !inUpdate || std::this_thread::get_id() != self;
            progress.push_back(moved);
        });
    // Every Update() of this loop is marked (RunFramesUntil makes updates of its own).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the download did not finish in time";
        inUpdate = true;
        client.Update();
        inUpdate = false;
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done->succeeded) << done->error;
    EXPECT_EQ(outside, 0);
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].bytesReceived, progress[i].bytesReceived);
    EXPECT_EQ(progress.back().bytesReceived, content.size());
    EXPECT_EQ(progress.back().bytesTotal, content.size());
}

// With room for one chunk only, every download pauses while its bytes wait for the disk and goes on after.
TEST_F(HttpClientTest, DownloadsWaitingForTheDiskPauseAndArriveIntact) {
    auto settings = TestSettings();
    settings.diskQueueBytes = 1;
    Net::HttpClient client(settings);
    std::vector<std::string> contents;
    std::vector<Net::FetchResult> results;
    for (unsigned file = 0; file < 3; ++file) {
        contents.push_back(PatternBytes((5 << 20) + file, 40 + file));
        const auto name = "f" + std::to_string(file);
        client.Download({.url = Serve("main/" + name, contents.back()),
                         .target = cache / name,
                         .expectedSize = contents.back().size(),
                         .expectedSha256 = Sha256Of(contents.back())},
                        [&](Net::FetchResult result) { results.push_back(std::move(result)); });
    }
    RunFramesUntil(client, [&] { return results.size() == contents.size(); });
    for (const auto& result : results) EXPECT_TRUE(result.succeeded) << result.error;
    for (unsigned file = 0; file < 3; ++file) {
        EXPECT_TRUE(ReadFile(cache / ("f" + std::to_string(file))) == contents[file]) << file;
    }
}

// The part is opened by the item that writes the body, not on the network thread: an empty body, which gives that
// item nothing to write, still leaves its (empty) file, synced or not; a part that cannot be opened (a directory in
// its place) fails the download naming it, and no target appears.
TEST_F(HttpClientTest, ThePartIsOpenedForEveryBodyAndAFailureToOpenItIsTheDownloadsError) {
    struct Case {
        const char* name;
        std::string content;
        bool synced;
        bool partBlocked;
    };
    const std::vector<Case> cases{{"empty-synced", "", true, false},
                                  {"empty-unsynced", "", false, false},
                                  {"blocked-part", PatternBytes(70000, 5), false, true},
                                  {"blocked-part-synced", PatternBytes(70000, 6), true, true}};
    Net::HttpClient client(TestSettings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = cache / (std::string(c.name) + ".bin");
        if (c.partBlocked) std::filesystem::create_directories(PartOf(target) / "held");
        const auto finished = DownloadNow(client, {.url = Serve(std::string("main/") + c.name, c.content),
                                                   .target = target,
                                                   .expectedSize = c.content.size(),
                                                   .expectedSha256 = Sha256Of(c.content),
                                                   .syncBeforeRename = c.synced});
        if (c.partBlocked) {
            EXPECT_FALSE(finished.result.succeeded);
            EXPECT_EQ(finished.result.kind, Net::TransferErrorKind::DiskWrite);
            EXPECT_EQ(finished.result.error, "Could not write " + PartOf(target).string() + ": Is a directory");
            EXPECT_FALSE(Exists(target));
            continue;
        }
        ASSERT_TRUE(finished.result.succeeded) << finished.result.error;
        ASSERT_TRUE(Exists(target));
        EXPECT_EQ(std::filesystem::file_size(target), 0U);
        EXPECT_FALSE(Exists(PartOf(target)));
        EXPECT_FALSE(Exists(PartInfoOf(target)));
    }
}

// A cancel midway must silence both callbacks yet leave the part file, from which a later download
// of the same target goes on.
TEST_F(HttpClientTest, ACancelledRequestNeverCallsBackAndKeepsItsPartForLater) {
    const auto content = PatternBytes(400000);
    const auto url = Serve("main/stalls", content);
    const auto other = Serve("main/other", "other");
    // The response stops after 150000 of 400000 bytes, which holds the transfer open at a known
    // point for the cancel.
    server.SetFault(Fault::Stall, 150000);
    Net::HttpClient client(TestSettings());
    int calls = 0;
    std::uint64_t received = 0;
    const auto target = cache / "stalls";
    // Both callbacks raise the same counter, so progress after the cancel counts as a breach just
    // like a completion.
    const auto id = client.Download(
        {.url = url, .target = target, .expectedSize = content.size()}, [&](Net::FetchResult) { ++calls; },
        [&](const Net::FetchProgress& moved) {
            ++calls;
            received = moved.bytesReceived;
        });
    RunFramesUntil(client, [&] { return received == 150000; });  // stalled after the first bytes
    client.Cancel(id);
    // Progress reports before the cancel were legitimate; the count starts again from zero so that
    // later calls alone are measured.
    calls = 0;
    EXPECT_EQ(client.PendingCount(), 0U);

    server.Heal();  // the cancelled transfer would now complete if it were still running
    server.SetFault(Fault::None);
    const auto later = FetchNow(client, {.url = other});  // frames go on until an unrelated request finishes
    ASSERT_TRUE(later.succeeded) << later.error;
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(Exists(target));
    // The target itself must not exist yet, as its bytes are incomplete; the part beside it keeps
    // them.
    EXPECT_TRUE(Exists(PartOf(target)));

    const auto resumed = DownloadNow(client, {.url = url, .target = target, .expectedSize = content.size()}).result;
    ASSERT_TRUE(resumed.succeeded) << resumed.error;
    // The second download starts at the 150000 bytes already on disk, so 250000 remain to be
    // transferred.
    EXPECT_EQ(resumed.resumedFrom, 150000U);
    EXPECT_EQ(ReadFile(target), content);
}

TEST_F(HttpClientTest, ACallbackMayCancelItsOwnRequest) {
    const auto content = PatternBytes(2 << 20);
    const auto url = Serve("main/big", content);
    Net::HttpClient client(TestSettings());
    int completions = 0;
    int progressCalls = 0;
    Net::RequestId id = 0;
    id = client.Download(
        {.url = url, .target = cache / "big"}, [&](Net::FetchResult) { ++completions; },
        [&](const Net::FetchProgress&) {
            ++progressCalls;
            client.Cancel(id);
        });
    RunFramesUntil(client, [&] { return progressCalls > 0; });
    const auto later = FetchNow(client, {.url = Serve("main/small", "x")});
    EXPECT_TRUE(later.succeeded) << later.error;
    EXPECT_EQ(progressCalls, 1);
    EXPECT_EQ(completions, 0);
}

// Four transfers hang on a stalled server when everything is cancelled. The counter and the
// measured time are declared outside the inner scope, so they outlive the client and the check of
// calls also covers its destruction.
TEST_F(HttpClientTest, DestroyingTheClientStopsStalledTransfersAtOnce) {
    const auto url = Serve("main/stalls", PatternBytes(200000));
    server.SetFault(Fault::Stall, 1000);
    int calls = 0;
    std::chrono::steady_clock::duration shutdown{};
    {
        Net::HttpSettings settings;  // the product's stall limit, far longer than the wait below allows
        Net::HttpClient client(settings);
        for (int i = 0; i < 4; ++i) {
            client.Download({.url = url, .target = cache / std::to_string(i)}, [&](Net::FetchResult) { ++calls; });
        }
        // Each of the four responses stops after 1000 bytes, so 4000 bytes sent means that all of
        // them are under way and stalled.
        RunFramesUntil(client, [&] { return server.BytesSent() >= 4000; });
        // The clock covers CancelAll() and the one Update() after it.
        const auto start = std::chrono::steady_clock::now();
        client.CancelAll();
        client.Update();
        shutdown = std::chrono::steady_clock::now() - start;
    }
    EXPECT_EQ(calls, 0);
    EXPECT_LT(shutdown, std::chrono::seconds(5)) << "shutdown waited for the stalled transfers";
}

// Six downloads with room for two: the first pair stalls and holds both places, which makes it
// visible whether a third one starts early.
TEST_F(HttpClientTest, RunsAtMostTheConcurrencyLimitAndStartsTheOthersAsPlacesFreeUp) {
    const auto content = PatternBytes(50000);
    server.SetFault(Fault::Stall, 1000);
    auto settings = TestSettings();
    // A long stall limit keeps the first two transfers from timing out, and so from freeing their
    // places, before the request count is checked.
    settings.stallSeconds = 20;
    settings.maxConcurrentTransfers = 2;
    Net::HttpClient client(settings);
    std::map<int, bool> succeeded;
    std::map<int, std::uint64_t> received;
    for (int file = 0; file < 6; ++file) {
        const auto name = "f" + std::to_string(file);
        client.Download(
            {.url = Serve("main/" + name, content), .target = cache / name, .expectedSize = content.size()},
            [&succeeded, file](Net::FetchResult result) { succeeded[file] = result.succeeded; },
            [&received, file](const Net::FetchProgress& moved) { received[file] = moved.bytesReceived; });
    }
    // Waiting for exactly 1000 bytes of files 0 and 1 shows that both places are taken. A file
    // without a report yet reads as zero, since the map's index operator creates the entry.
    RunFramesUntil(client, [&] { return received[0] == 1000 && received[1] == 1000; });
    EXPECT_EQ(server.Requests().size(), 2U) << "more transfers started than the limit allows";

    server.Heal();  // the two stalled responses end cut short; the waiting four are served whole
    RunFramesUntil(client, [&] { return succeeded.size() == 6; });
    // The two cut short count as failed and the rest succeed, which also shows that a failed
    // transfer gives up its place to a waiting one.
    const std::map<int, bool> expected{{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}};
    EXPECT_EQ(succeeded, expected);
    for (int file = 2; file < 6; ++file) EXPECT_TRUE(ReadFile(cache / ("f" + std::to_string(file))) == content);
    const auto requests = server.Requests();
    // Six requests for six files: the two failed downloads were not sent again.
    ASSERT_EQ(requests.size(), 6U);
    // Sets are compared because the order within the first pair and within the later four is not
    // fixed; what matters is which files came before the places freed up.
    std::set<std::string> first{requests[0].path, requests[1].path};
    std::set<std::string> later;
    for (std::size_t i = 2; i < requests.size(); ++i) later.insert(requests[i].path);
    EXPECT_EQ(first, (std::set<std::string>{"/main/f0", "/main/f1"}));
    EXPECT_EQ(later, (std::set<std::string>{"/main/f2", "/main/f3", "/main/f4", "/main/f5"}));
}

// Two downloads to one target never write its part at the same time: the later one waits until the earlier one
// has ended (here by a cancel), while downloads to other targets go ahead.
TEST_F(HttpClientTest, DownloadsToOneTargetRunOneAfterTheOther) {
    const auto content = PatternBytes(50000);
    const auto slow = Serve("main/slow", content);
    const auto fast = Serve("main/fast", content);
    const auto marker = Serve("main/marker", content);
    server.SetFaultFor("slow", Fault::Stall, 1000);
    server.SetFaultFor("marker", Fault::Stall, 1000);
    auto settings = TestSettings();
    settings.stallSeconds = 20;
    Net::HttpClient client(settings);
    const Net::FileRequest request{
        .url = slow, .target = cache / "one", .expectedSize = content.size(), .expectedSha256 = Sha256Of(content)};
    std::map<std::string, std::uint64_t> received;
    const auto first =
        client.Download(request, {}, [&](const Net::FetchProgress& moved) { received["first"] = moved.bytesReceived; });
    RunFramesUntil(client, [&] { return received["first"] == 1000; });

    std::optional<Net::FetchResult> second;
    auto again = request;
    again.url = fast;
    client.Download(again, [&](Net::FetchResult result) { second = std::move(result); });
    // Started after the second, so the second would have been sent by the time this one has bytes.
    client.Download({.url = marker, .target = cache / "other", .expectedSize = content.size()}, {},
                    [&](const Net::FetchProgress& moved) { received["marker"] = moved.bytesReceived; });
    RunFramesUntil(client, [&] { return received["marker"] == 1000; });
    std::set<std::string> asked;
    for (const auto& made : server.Requests()) asked.insert(made.path);
    EXPECT_EQ(asked, (std::set<std::string>{"/main/slow", "/main/marker"})) << "the second download did not wait";

    client.Cancel(first);
    RunFramesUntil(client, [&] { return second.has_value(); });
    ASSERT_TRUE(second->succeeded) << second->error;
    EXPECT_TRUE(ReadFile(cache / "one") == content);
    EXPECT_FALSE(Exists(PartOf(cache / "one")));
    server.Heal();
}

// The cancel comes with no Update() in between, so it meets a request that no frame has handled
// yet. A request for the same URL made straight afterwards must not be swept up with it.
TEST_F(HttpClientTest, ARequestMadeRightAfterCancelAllStillRuns) {
    const auto url = Serve("main/version.txt", "3");
    Net::HttpClient client(TestSettings());
    int cancelledCalls = 0;
    client.Fetch({.url = url}, [&](Net::FetchResult) { ++cancelledCalls; });
    client.CancelAll();
    const auto result = FetchNow(client, {.url = url});
    ASSERT_TRUE(result.succeeded) << result.error;
    EXPECT_EQ(result.body, "3");
    EXPECT_EQ(cancelledCalls, 0);
}

TEST_F(HttpClientTest, FollowsRedirectsUpToTheLimit) {
    Serve("main/file", "content");
    // From hop1 the chain is hop2, hop3 and then the file: three redirects, exactly the limit set
    // below.
    server.Redirect("/hop3", "/main/file");
    server.Redirect("/hop2", "/hop3");
    server.Redirect("/hop1", "/hop2");
    auto settings = TestSettings();
    settings.maxRedirects = 3;
    Net::HttpClient client(settings);
    const auto followed = FetchNow(client, {.url = server.Url("hop1")});
    ASSERT_TRUE(followed.succeeded) << followed.error;
    EXPECT_EQ(followed.body, "content");

    // One more hop in front makes four redirects, one over the limit.
    server.Redirect("/hop0", "/hop1");
    const auto tooMany = FetchNow(client, {.url = server.Url("hop0")});
    EXPECT_FALSE(tooMany.succeeded);
    EXPECT_THAT(tooMany.error, HasSubstr("redirects"));
    // The error names the URL the caller asked for, not the hop at which the client gave up.
    EXPECT_THAT(tooMany.error, HasSubstr(server.Url("hop0")));
}

TEST_F(HttpClientTest, AMemoryBodyOverTheLimitFails) {
    auto settings = TestSettings();
    settings.maxMemoryBodyBytes = 1000;
    Net::HttpClient client(settings);
    // One byte over the limit of 1000, the smallest body that has to be refused.
    const auto url = Serve("main/manifest", PatternBytes(1001));
    const auto result = FetchNow(client, {.url = url});
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.error, "Response larger than 1000 bytes for " + url);
}

// HTTPS against a certificate made for this test: refused with the system's store, accepted when its own
// authority is the trusted one.
TEST(HttpsTest, CertificatesAreVerified) {
    TempDirectory keys("kelvane-tls");
    const auto cert = keys / "cert.pem";
    const auto key = keys / "key.pem";
    const auto command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost -addext "
        "subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/version.txt",
               [](const httplib::Request&, httplib::Response& response) { response.set_content("2.0", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    const auto url = "https://127.0.0.1:" + std::to_string(port) + "/version.txt";

    Net::FetchResult refused;
    Net::FetchResult accepted;
    {
        Net::HttpClient systemStore(TestSettings());
        refused = FetchNow(systemStore, {.url = url});
        auto trusting = TestSettings();
        trusting.caBundle = cert.string();
        Net::HttpClient ownAuthority(trusting);
        accepted = FetchNow(ownAuthority, {.url = url});
    }  // the clients close their connections before the server stops
    server.stop();
    listener.join();

    EXPECT_FALSE(refused.succeeded);
    EXPECT_THAT(refused.error, HasSubstr("certificate"));
    ASSERT_TRUE(accepted.succeeded) << accepted.error;
    EXPECT_EQ(accepted.body, "2.0");
}

}  // namespace
}  // namespace Kelvane::Testing
