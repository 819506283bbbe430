// Requests to the server through the remote file source: main URL, then fallback URL, answers from the
// transport's own thread, and failures named with every URL's cause.

#include <gmock/gmock.h>

#include <mutex>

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

}  // namespace
}  // namespace PackagesTest
