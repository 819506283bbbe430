// How failure texts are put together: libcurl's summary and detail without repeats, the system's error added
// when it says more, and the HTTP status with its reason. The boot flow's failure classifier reads these.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "Platform/Net/HttpErrors.h"

namespace Kelvane::Net {
namespace {

constexpr const char* kUrl = "http://127.0.0.1:9/main/version.txt";

struct TransportCase {
    int code;
    const char* detail;
    long osErrno;
    std::string expected;
};

TEST(HttpErrorsTest, TransportErrorsCarryLibcurlsTextsAndTheSystemsError) {
    const TransportCase cases[] = {
        // The detail names the cause, the system's error adds the words a classifier looks for.
        {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
         ECONNREFUSED,
         "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server: Connection refused for " +
             std::string(kUrl)},
        // A detail without the summary gets the summary in front.
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: cdn.example", 0,
         "Couldn't resolve host name: Could not resolve host: cdn.example for " + std::string(kUrl)},
        {CURLE_OPERATION_TIMEDOUT, "No data received for 20 seconds", 0,
         "Timeout was reached: No data received for 20 seconds for " + std::string(kUrl)},
        // No detail: the summary alone.
        {CURLE_PARTIAL_FILE, "", 0, "Transferred a partial file for " + std::string(kUrl)},
        // The system's error already in the detail is not repeated.
        {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", ECONNRESET,
         "Failure when receiving data from the peer: Recv failure: Connection reset by peer for " + std::string(kUrl)},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(TransportError(row.code, row.detail, row.osErrno, kUrl), row.expected) << row.detail;
    }
}

TEST(HttpErrorsTest, StatusErrorsNameTheCodeItsReasonAndTheUrl) {
    const std::pair<long, std::string> cases[] = {
        {404, "HTTP 404 Not Found for "},
        {500, "HTTP 500 Internal Server Error for "},
        {503, "HTTP 503 Service Unavailable for "},
        {416, "HTTP 416 Range Not Satisfiable for "},
        {418, "HTTP 418 for "},  // no reason known: the code alone
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(HttpStatusError(status, kUrl), text + kUrl);
}

TEST(HttpErrorsTest, MismatchesNameTheFileNotItsDirectory) {
    EXPECT_EQ(SizeMismatchError("/cache/main/abc123", 10, 12), "Size mismatch for abc123: expected 10 bytes, got 12");
    EXPECT_EQ(HashMismatchError("/cache/main/abc123", "aa", "bb"), "SHA-256 mismatch for abc123: expected aa, got bb");
    EXPECT_EQ(WriteError("/cache/main/abc123.part", ENOSPC),
              "Could not write /cache/main/abc123.part: No space left on device");
}

}  // namespace
}  // namespace Kelvane::Net
