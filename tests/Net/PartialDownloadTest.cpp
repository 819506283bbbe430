// When a part keeps its resume record: from RecordAfterBytes on while it is written, and whenever it is left for a
// later try; a small part committed at once never had one. A record of other bytes never outlives a restart.

#include <gmock/gmock.h>

#include "Platform/Net/PartialDownload.h"
#include "tests/Net/NetTestSupport.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

namespace fs = std::filesystem;
using Net::PartialDownload;

constexpr std::size_t Threshold = PartialDownload::RecordAfterBytes;
const Net::Validator Version1{.etag = "\"v1\"", .lastModified = {}, .size = 4 * Threshold};

int WriteBytes(PartialDownload& part, std::size_t size, unsigned seed = 1) {
    const auto bytes = PatternBytes(size, seed);
    return part.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(PartialDownloadTest, TheRecordIsOnDiskOnceThePartHoldsEnoughToBeWorthResuming) {
    struct Case {
        const char* name;
        std::size_t bytes;
        bool recordWhileOpen;
    };
    const Case cases[] = {
        {"one byte", 1, false},
        {"one byte short", Threshold - 1, false},
        {"exactly the threshold", Threshold, true},
        {"past it", Threshold + 12345, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory cache("kelvane-part-record");
        {
            PartialDownload part(cache / "file");
            ASSERT_EQ(part.Restart(Version1), 0);
            ASSERT_EQ(WriteBytes(part, c.bytes), 0);
            // What a process killed now leaves for the next one.
            EXPECT_EQ(fs::exists(part.InfoPath()), c.recordWhileOpen);
        }  // closed: left for a later try
        PartialDownload later(cache / "file");
        EXPECT_EQ(later.Resumable(), c.bytes) << "a part left for a later try keeps its record";
        EXPECT_EQ(later.Saved().etag, Version1.etag);
    }
}

TEST(PartialDownloadTest, ASmallPartCommittedAtOnceNeverHadARecord) {
    TempDirectory cache("kelvane-part-record");
    PartialDownload part(cache / "file");
    ASSERT_EQ(part.Restart(Version1), 0);
    ASSERT_EQ(WriteBytes(part, 1000), 0);
    part.CommitUnsynced();
    EXPECT_EQ(ReadFile(cache / "file"), PatternBytes(1000));
    EXPECT_FALSE(fs::exists(part.PartPath()));
    EXPECT_FALSE(fs::exists(part.InfoPath()));
}

TEST(PartialDownloadTest, ACommitThatFailsLeavesThePartWithItsRecord) {
    TempDirectory cache("kelvane-part-record");
    fs::create_directories(cache / "file" / "occupied");  // a directory in the way: the rename fails
    PartialDownload part(cache / "file");
    ASSERT_EQ(part.Restart(Version1), 0);
    ASSERT_EQ(WriteBytes(part, 1000), 0);
    EXPECT_THROW(part.CommitUnsynced(), IOException);
    PartialDownload later(cache / "file");
    EXPECT_EQ(later.Resumable(), 1000U);
}

// A restart from byte 0 for new content: the record of the old bytes goes before any new byte is written, so a
// process killed then never resumes new bytes under the old validator.
TEST(PartialDownloadTest, ARestartRemovesTheRecordOfTheBytesBefore) {
    TempDirectory cache("kelvane-part-record");
    {
        PartialDownload part(cache / "file");
        ASSERT_EQ(part.Restart(Version1), 0);
        ASSERT_EQ(WriteBytes(part, Threshold), 0);
    }
    PartialDownload part(cache / "file");
    ASSERT_GT(part.Resumable(), 0U);
    ASSERT_EQ(part.Restart({.etag = "\"v2\"", .lastModified = {}, .size = 2000}), 0);
    EXPECT_FALSE(fs::exists(part.InfoPath()));
    ASSERT_EQ(WriteBytes(part, 1000, 2), 0);
    EXPECT_FALSE(fs::exists(part.InfoPath()));
}

}  // namespace
}  // namespace Kelvane::Testing
