// A failed version request read from the transport's words: the player's line of cause and the log's URL, status
// and error, for each way the first run meets a wrong server address, port or package name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Update/RequestFailure.h"

namespace BootTest {
namespace {

using Kelvane::Core::Update::RequestFailure;

TEST(RequestFailureTest, TheTransportsWordsGiveTheCauseTheUrlAndTheStatus) {
    const std::string fetched = "Package 'main': 'main.version' could not be fetched from the server: ";
    struct Case {
        const char* name;
        std::string error;
        RequestFailure::Kind kind;
        std::string cause;
        std::string log;
    };
    const std::vector<Case> cases{
        {"host not found",
         fetched + "Couldn't resolve host name: Could not resolve host: cdn.test for "
                   "http://cdn.test/StandaloneLinux64/main/main.version?t=638000",
         RequestFailure::Kind::HostNotFound,
         "Cause: host not found (http://cdn.test/StandaloneLinux64/main/main.version); check the host name in "
         "defaultHostServer.",
         "URL http://cdn.test/StandaloneLinux64/main/main.version, status no HTTP answer, error: "},
        {"connection refused",
         fetched + "Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused "
                   "for http://127.0.0.1:9/StandaloneLinux64/main/main.version",
         RequestFailure::Kind::ConnectionRefused,
         "Cause: connection refused (http://127.0.0.1:9/StandaloneLinux64/main/main.version); nothing listens "
         "there: start the server, or check the port in defaultHostServer.",
         "URL http://127.0.0.1:9/StandaloneLinux64/main/main.version, status no HTTP answer, error: "},
        {"unknown package",
         fetched + "HTTP 404 Not Found for http://127.0.0.1:8080/StandaloneLinux64/mian/mian.version?t=1",
         RequestFailure::Kind::HttpStatus,
         "Cause: HTTP 404 Not Found for the version file (http://127.0.0.1:8080/StandaloneLinux64/mian/mian.version):"
         " unknown package 'mian' on that server; check packageName and that defaultHostServer is the root of the "
         "server tree.",
         "URL http://127.0.0.1:8080/StandaloneLinux64/mian/mian.version, status HTTP 404 Not Found, error: "},
        {"another status",
         fetched + "HTTP 503 Service Unavailable for http://127.0.0.1:8080/StandaloneLinux64/main/main.version",
         RequestFailure::Kind::HttpStatus,
         "Cause: HTTP 503 Service Unavailable for the version file "
         "(http://127.0.0.1:8080/StandaloneLinux64/main/main.version).",
         "URL http://127.0.0.1:8080/StandaloneLinux64/main/main.version, status HTTP 503 Service Unavailable, error: "},
        {"a status without a reason", fetched + "HTTP 599 for http://127.0.0.1/x/main.version",
         RequestFailure::Kind::HttpStatus, "Cause: HTTP 599 for the version file (http://127.0.0.1/x/main.version).",
         "URL http://127.0.0.1/x/main.version, status HTTP 599, error: "},
        {"no answer in time", fetched + "Timeout was reached for http://127.0.0.1:8080/a/main.version",
         RequestFailure::Kind::Timeout,
         "Cause: the server did not answer in time (http://127.0.0.1:8080/a/main.version); check the server and the "
         "network.",
         "URL http://127.0.0.1:8080/a/main.version, status no HTTP answer, error: "},
        {"anything else", "the package was opened without remote services", RequestFailure::Kind::Other,
         "Cause: the package was opened without remote services", "URL unknown, status no HTTP answer, error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = RequestFailure::Of(c.error);
        EXPECT_EQ(failure.kind, c.kind);
        const std::string package = c.error.find("/mian/") != std::string::npos ? "mian" : "main";
        EXPECT_EQ(failure.CauseLine(package, "the version file"), c.cause);
        EXPECT_EQ(failure.LogText(), c.log + c.error);
    }
}

TEST(RequestFailureTest, AnOfflineDeviceIsToldSoAndALongErrorIsCut) {
    const auto offline = RequestFailure::Of("Connection refused for http://127.0.0.1/v", true);
    EXPECT_EQ(offline.CauseLine("main", "the version file"),
              "Cause: this device has no network connection; connect it and try again.");
    const auto cut = RequestFailure::Of(std::string(1000, 'x'));
    EXPECT_EQ(cut.CauseLine("main", "the version file"), "Cause: " + std::string(160, 'x') + "...");
}

}  // namespace
}  // namespace BootTest
