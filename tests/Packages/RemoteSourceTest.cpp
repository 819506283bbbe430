// Requests to the server through the remote file source: main URL, then fallback URL, answers from the
// transport's own thread, and failures named with every URL's cause.

#include <gmock/gmock.h>

#include <mutex>

#include "Platform/Packages/VersionQuery.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

// Answers from a thread of its own, as a network transport does, from a table of URLs.
class ScriptedSource final : public IRemoteFileSource {
public:
    explicit ScriptedSource(std::map<std::string, RemoteFetchResult> answers) : _answers(std::move(answers)) {}
    ~ScriptedSource() override {
        for (auto& thread : _threads) thread.join();
    }
    void Fetch(const std::string& url, int, RemoteFetchCallback done,
               std::shared_ptr<RemoteCancellation>) const override {
        std::lock_guard lock(_mutex);
        asked.push_back(url);
        const auto found = _answers.find(url);
        auto result =
            found != _answers.end() ? found->second : RemoteFetchResult{false, {}, "could not resolve host for " + url};
        _threads.emplace_back([done = std::move(done), result = std::move(result)] { done(result); });
    }
    mutable std::vector<std::string> asked;

private:
    std::map<std::string, RemoteFetchResult> _answers;
    mutable std::mutex _mutex;
    mutable std::vector<std::thread> _threads;
};

// Different prefixes let the table answer the main and the fallback request for one file
// differently.
class SplitRemoteServices final : public IRemoteServices {
public:
    std::string GetRemoteMainURL(const std::string& fileName) const override { return "main/" + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) const override { return "fallback/" + fileName; }
};

RemoteFetchResult Body(const std::string& text) { return {true, Bytes(text.begin(), text.end()), {}}; }
RemoteFetchResult Refused(const std::string& error) { return {false, {}, error}; }

class RemoteSourceTest : public ManagerFixture {};

TEST_F(RemoteSourceTest, TheVersionComesFromTheMainURLOrElseTheFallback) {
    struct Case {
        const char* name;
        std::map<std::string, RemoteFetchResult> answers;
        std::string version;  // empty: the request fails
        std::vector<std::string> errorParts;
    };
    const std::vector<Case> cases{
        {"main answers", {{"main/main.version", Body("3.1\n")}}, "3.1", {}},
        {"fallback answers",
         {{"main/main.version", Refused("HTTP 503 from main")}, {"fallback/main.version", Body("3.2")}},
         "3.2",
         {}},
        {"both refuse",
         {{"main/main.version", Refused("HTTP 404 from main")}, {"fallback/main.version", Refused("timed out")}},
         "",
         {"Package 'main': 'main.version' could not be fetched from the server: HTTP 404 from main; the fallback "
          "URL failed too: timed out"}},
        {"a version that is a path",
         {{"main/main.version", Body("../../etc")}},
         "",
         {"Package 'main': '../../etc' is not a usable version"}},
        {"a page in place of the version",
         {{"main/main.version", Body("<html>" + std::string(100000, 'x'))}},
         "",
         {"Package 'main': '<html>" + std::string(58, 'x') + "...' is not a usable version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<ScriptedSource>(c.answers);
        NewRun(source);
        const auto scheme = MakeScheme("xor");
        auto package = manager->CreatePackage("main");
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<SplitRemoteServices>(), scheme.decryption);
        Expect(package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}), OperationStatus::Succeeded);
        auto request = package->RequestPackageVersionAsync(false, 5);
        Await(request);
        EXPECT_EQ(request->PackageVersion(), c.version);
        EXPECT_EQ(request->Status(), c.version.empty() ? OperationStatus::Failed : OperationStatus::Succeeded);
        for (const auto& part : c.errorParts) EXPECT_THAT(request->Error(), HasSubstr(part));
        EXPECT_LT(request->Error().size(), 300U) << "what the server sent is shown cut short";
        EXPECT_EQ(source->asked.front(), "main/main.version");
    }
}

// Every start within one freshness step asks the same URL, so a cache in front of the server answers all but the
// first; a step of 0 keeps the exact time.
TEST(VersionQuery, TheTimeTicksAreRoundedDownToTheFreshnessStep) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Case {
        std::string url;
        seconds step;
        std::int64_t nowMilliseconds;
        std::string expected;
    };
    const Case cases[] = {
        {"http://h/main.version", seconds(60), 1700000059999, "http://h/main.version?t=1700000040000"},
        {"http://h/main.version", seconds(60), 1700000040000, "http://h/main.version?t=1700000040000"},
        {"http://h/main.version", seconds(60), 1700000039999, "http://h/main.version?t=1699999980000"},
        {"http://h/main.version", seconds(5), 1700000059999, "http://h/main.version?t=1700000055000"},
        {"http://h/main.version?cdn=a", seconds(60), 1700000059999, "http://h/main.version?cdn=a&t=1700000040000"},
        {"http://h/main.version", seconds(0), 1700000059999, "http://h/main.version?t=1700000059999"},
    };
    for (const auto& row : cases) {
        const std::chrono::system_clock::time_point now{milliseconds(row.nowMilliseconds)};
        EXPECT_EQ(WithTimeTicks(row.url, row.step, now), row.expected) << row.step.count() << " s";
    }
    EXPECT_THROW(WithTimeTicks("http://h/main.version", seconds(-1), std::chrono::system_clock::now()),
                 ArgumentOutOfRangeException);
}

TEST_F(RemoteSourceTest, TheVersionRequestCarriesTicksOfTheManagersFreshnessStep) {
    struct Case {
        std::chrono::seconds step;
        bool appendTimeTicks;
    };
    const Case cases[] = {{std::chrono::seconds(60), true},
                          {std::chrono::seconds(7), true},
                          {std::chrono::seconds(0), true},
                          {std::chrono::seconds(60), false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.step.count()) + " s" + (row.appendTimeTicks ? "" : ", no ticks"));
        auto source = std::make_shared<ScriptedSource>(std::map<std::string, RemoteFetchResult>{});
        freshnessStep = row.step;
        NewRun(source);
        auto package = manager->CreatePackage("main");
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<SplitRemoteServices>(), MakeScheme("xor").decryption);
        Expect(package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}), OperationStatus::Succeeded);
        const auto before =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        auto request = package->RequestPackageVersionAsync(row.appendTimeTicks, 5);
        Await(request);
        ASSERT_EQ(source->asked.size(), 2U) << "main and fallback";
        for (const auto& url : source->asked) {
            if (!row.appendTimeTicks) {
                EXPECT_EQ(url.find('?'), std::string::npos) << url;
                continue;
            }
            const auto at = url.find("?t=");
            ASSERT_NE(at, std::string::npos) << url;
            const auto ticks = std::stoll(url.substr(at + 3));
            const auto step = row.step.count() * 1000;
            if (step > 0) {
                EXPECT_EQ(ticks % step, 0) << url;
                EXPECT_GT(ticks, before - step) << url;
            } else {
                EXPECT_GE(ticks, before) << url;
            }
        }
    }
    freshnessStep = std::chrono::seconds(-1);
    EXPECT_THROW(NewRun(), ArgumentOutOfRangeException) << "a negative step is refused";
    freshnessStep = std::chrono::seconds(60);
    NewRun();
}

}  // namespace
}  // namespace PackagesTest
