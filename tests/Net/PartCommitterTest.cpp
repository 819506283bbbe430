// Parts committed together: each one whose rename works gets its target's name with its bytes and loses its
// record; one whose rename fails is told why and stays a part, without holding up the others.

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <mutex>

#include "Platform/Net/PartCommitter.h"
#include "Platform/Net/PartialDownload.h"
#include "tests/Net/NetTestSupport.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {
namespace {

namespace fs = std::filesystem;

TEST(PartCommitterTest, EachPartIsCommittedOrToldWhyNotWithoutHoldingUpTheOthers) {
    TempDirectory cache("kelvane-commit");
    const std::vector<std::string> names{"a", "blocked", "c", "d"};
    fs::create_directories(cache / "blocked" / "occupied");  // a directory in the way: its rename fails
    std::vector<std::unique_ptr<Net::PartialDownload>> parts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto bytes = PatternBytes(50000 + i * 1000, static_cast<unsigned>(i));
        parts.push_back(std::make_unique<Net::PartialDownload>(cache / names[i]));
        ASSERT_EQ(parts.back()->Restart({.etag = "\"v1\"", .lastModified = {}, .size = bytes.size()}), 0);
        ASSERT_EQ(parts.back()->Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), 0);
    }
    std::mutex mutex;
    std::map<std::string, std::string> errors;
    {
        Async::WorkGroup work;
        Net::PartCommitter committer(work);
        for (std::size_t i = 0; i < names.size(); ++i) {
            committer.Commit(*parts[i], [&, name = names[i]](std::string error) {
                std::lock_guard lock(mutex);
                errors[name] = std::move(error);
            });
        }
    }  // commits what it was handed before it ends

    ASSERT_EQ(errors.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto& part = *parts[i];
        if (names[i] == "blocked") {
            EXPECT_THAT(errors[names[i]], ::testing::HasSubstr("Could not replace '" + part.Target().string() + "'"));
            EXPECT_TRUE(fs::is_directory(part.Target()));
            EXPECT_EQ(ReadFile(part.PartPath()), PatternBytes(50000 + i * 1000, static_cast<unsigned>(i)));
            EXPECT_TRUE(fs::exists(part.InfoPath())) << "the record of a part that stays was removed";
        } else {
            EXPECT_EQ(errors[names[i]], "");
            EXPECT_EQ(ReadFile(part.Target()), PatternBytes(50000 + i * 1000, static_cast<unsigned>(i)));
            EXPECT_FALSE(fs::exists(part.PartPath()));
            EXPECT_FALSE(fs::exists(part.InfoPath()));
        }
    }
}

}  // namespace
}  // namespace Kelvane::Testing
