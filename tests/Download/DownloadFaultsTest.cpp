// The downloader through the real manager and HTTP source, against a server that breaks or a disk that fills.
// Each case ends in its stated outcome with the cache consistent (no bundle under its hash name that is not
// that bundle), and then a clean update of the same cache completes it.

#include <gmock/gmock.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/Download/FaultServerFixture.h"
#include "tests/Support/LoopbackPort.h"

namespace DownloadTest {
namespace {

using namespace PackagesTest;
using ::testing::HasSubstr;

// Runs a table of failure cases: each breaks the server, the disk or the main URL, performs one or
// two updates and hands back an Outcome. The loop compares its error text, lets the case inspect
// the server's request log, and checks the cached bundles by hash. It then runs an unbroken update
// over the same cache. Cases share the fixture's server, build and mainRoot, so each round empties
// the cache first, and heals and republishes both before the fault and before the clean update.
class DownloadFaultsTest : public FaultServerFixture {};

// The checks run after `fault` has returned, so a fault that makes two runs clears the log between
// them, leaving checkRequests only the last run's requests.
struct FaultCase {
    const char* name;
    // Breaks something and runs the update (or a child's); returns its outcome.
    std::function<Outcome(DownloadFaultsTest&)> fault;
    std::vector<std::string> errorParts;  // empty: the fault's run succeeds; {big} is the big bundle's name
    // What the fault's last run must show about the big bundle's requests; empty: nothing more.
    std::function<void(DownloadFaultsTest&)> checkRequests;
};

TEST_F(DownloadFaultsTest, EachFaultEndsAsStatedAndACleanUpdateCompletesTheCache) {
    const std::vector<FaultCase> cases{
        {"kill -9 mid-download, then a new run resumes",
         [](DownloadFaultsTest& t) {
             t.server->SetFault(Fault::Stall, StallAfter);
             auto child = t.UpdateInChild();
             EXPECT_TRUE(t.PartReaches(StallAfter)) << "the child never wrote the part";
             child->Kill(SIGKILL);
             child.reset();
             t.server->Heal();
             t.server->ClearLog();
             return t.Update();
         },
         {},
         [](DownloadFaultsTest& t) {
             // The new run asked only for the rest, and the server sent less than the file.
             const auto requests = t.RequestsFor(t.big.fileName);
             ASSERT_EQ(requests.size(), 1U);
             EXPECT_EQ(requests[0].range, fmt::format("bytes={}-", StallAfter));
             EXPECT_FALSE(requests[0].ifRange.empty());
             EXPECT_EQ(requests[0].status, 206);
         }},
        {"the server changes the file between tries",
         [](DownloadFaultsTest& t) {
             t.server->SetFault(Fault::Stall, StallAfter);
             auto first = t.Update(0);
             EXPECT_FALSE(first.succeeded);
             EXPECT_TRUE(fs::exists(t.BigPart())) << "the interrupted part was not kept";
             t.server->Heal();
             t.server->ClearLog();
             // Other bytes under the same name: the kept part must not be continued with them.
             t.server->Publish(fs::path("Android/main") / t.big.fileName, std::string(t.big.size, 'x'));
             return t.Update(0);
         },
         {"could not be downloaded (1 try): ", "SHA-256 mismatch for {big}"},
         [](DownloadFaultsTest& t) {
             const auto requests = t.RequestsFor(t.big.fileName);
             ASSERT_EQ(requests.size(), 1U);
             EXPECT_EQ(requests[0].status, 200) << "the changed file was resumed";
         }},
        {"the disk fills mid-way",
         [](DownloadFaultsTest& t) {
             auto child = t.UpdateInChild(StallAfter);
             EXPECT_TRUE(child->WaitForLine("download", std::chrono::seconds(30)));
             child->Finish();
             Outcome outcome;
             outcome.error = child->Lines().empty() ? "" : child->Lines().back();
             outcome.succeeded = outcome.error == "downloaded";
             return outcome;
         },
         {"failed: download: ", "the bundle '{big}' could not be downloaded (2 tries): ", "File too large"},
         {}},
        {"too little free space",
         [](DownloadFaultsTest& t) {
             t.server->ClearLog();
             auto outcome = t.Update(1, [](const fs::path&) { return std::uint64_t{1000}; });
             EXPECT_TRUE(t.RequestsFor(".bundle").empty()) << "bundles were fetched before the check";
             return outcome;
         },
         {"the download cannot begin: Not enough free space in ", "the download needs ",
          "{total}, only 1000 bytes are free. Free some space"},
         {}},
        {"main root down: each bundle's second try takes the fallback",
         [](DownloadFaultsTest& t) {
             t.mainRoot = "http://127.0.0.1:" + std::to_string(Kelvane::Testing::UnusedLoopbackPort()) + "/main";
             return t.Update(1);
         },
         {},
         [](DownloadFaultsTest& t) {
             for (const auto& bundle : t.build.manifest.bundles)
                 EXPECT_EQ(t.RequestsFor(bundle.fileName).size(), 1U) << bundle.fileName;
         }},
        {"main root down and no retry",
         [](DownloadFaultsTest& t) {
             t.mainRoot = "http://127.0.0.1:" + std::to_string(Kelvane::Testing::UnusedLoopbackPort()) + "/main";
             return t.Update(0);
         },
         {"could not be downloaded (1 try): ", "Connection refused for http://127.0.0.1:"},
         [](DownloadFaultsTest& t) { EXPECT_TRUE(t.RequestsFor(".bundle").empty()); }},
        {"two downloaders of the package at once",
         [](DownloadFaultsTest& t) { return t.Update(1, {}, 1); },
         {},
         [](DownloadFaultsTest& t) {
             for (const auto& bundle : t.build.manifest.bundles)
                 EXPECT_EQ(t.RequestsFor(bundle.fileName).size(), 1U) << bundle.fileName << " was fetched twice";
         }},
        {"an interrupted download asks for and counts only what is left",
         [](DownloadFaultsTest& t) {
             t.server->SetFault(Fault::Stall, StallAfter);
             EXPECT_FALSE(t.Update(0).succeeded);
             t.server->Heal();
             std::int64_t left = 0;
             for (const auto& bundle : t.build.manifest.bundles)
                 if (!fs::exists(fs::path(t.BigPath()).replace_filename(bundle.fileName))) left += bundle.size;
             left -= static_cast<std::int64_t>(fs::file_size(t.BigPart()));
             const auto outcome = t.Update(0);
             EXPECT_EQ(outcome.toDownloadBytes, left);
             EXPECT_EQ(outcome.last.totalDownloadBytes, left);
             EXPECT_EQ(outcome.last.currentDownloadBytes, left);
             return outcome;
         },
         {},
         {}},
        {"free space for just what a kept part leaves",
         [](DownloadFaultsTest& t) {
             t.server->SetFault(Fault::Stall, StallAfter);
             EXPECT_FALSE(t.Update(0).succeeded);
             t.server->Heal();
             t.server->ClearLog();
             const auto left = t.TotalBytes() - StallAfter;
             return t.Update(0, [left](const fs::path&) { return left; });
         },
         {},
         [](DownloadFaultsTest& t) {
             const auto requests = t.RequestsFor(t.big.fileName);
             ASSERT_EQ(requests.size(), 1U);
             EXPECT_EQ(requests[0].range, fmt::format("bytes={}-", StallAfter));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp / "cache");
        server->Heal();
        server->ClearLog();
        BuildVersion(temp / "source", temp / "server", "1.0", scheme);  // undoes a published change
        const auto outcome = c.fault(*this);
        EXPECT_EQ(outcome.succeeded, c.errorParts.empty()) << outcome.error;
        for (auto part : c.errorParts) {
            if (const auto at = part.find("{big}"); at != std::string::npos) part.replace(at, 5, big.fileName);
            if (const auto at = part.find("{total}"); at != std::string::npos)
                part.replace(at, 7, fmt::format("({} bytes)", TotalBytes()));
            EXPECT_THAT(outcome.error, HasSubstr(part));
        }
        if (c.checkRequests) c.checkRequests(*this);
        if (outcome.succeeded) {
            ExpectProgressPerFrame(outcome);
            EXPECT_GT(outcome.last.totalDownloadCount, 0);
            EXPECT_GT(outcome.progressFrames.size(), 1U) << "no snapshot before the end";
        }
        VerifiedBundlesInCache();
        EXPECT_FALSE(outcome.succeeded && fs::exists(BigPart())) << "a finished download left its part";

        mainRoot.clear();
        server->Heal();
        server->ClearLog();
        BuildVersion(temp / "source", temp / "server", "1.0", scheme);
        const auto retry = Update();
        EXPECT_TRUE(retry.succeeded) << retry.error;
        ExpectProgressPerFrame(retry);
        EXPECT_EQ(VerifiedBundlesInCache(), static_cast<int>(build.manifest.bundles.size()));
        EXPECT_FALSE(fs::exists(BigPart())) << "a finished download left its part";
    }
}

}  // namespace
}  // namespace DownloadTest
