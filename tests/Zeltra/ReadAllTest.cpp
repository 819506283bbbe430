// Whole-file reading: every byte to the end of the data, and errors that name the path and the cause.

#include "Platform/Zeltra/Files/ReadAll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "Platform/Errors/Exceptions.h"
#include "tests/Support/TempDirectory.h"

namespace Zeltra {
namespace {

// Checks that whole-file reading returns exactly the bytes that were written and that failures are
// reported usefully. Pattern produces content that depends on position, which the tests write to a
// file or a FIFO, read back and compare. The content tests run once per length around 65536 bytes,
// and the failure tests run once per cause, each building its own unreadable path.
std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    // The first term alone repeats every 256 bytes; adding i / 7 breaks that period, so a block
    // that is lost, doubled or swapped changes the result. For example, i = 1 gives 131, i = 2
    // gives 262 & 0xFF = 6, and i = 7 gives 918 & 0xFF = 150.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return text;
}

struct ContentCase {
    const char* name;
    std::size_t length;
};

class ReadAllContent : public testing::TestWithParam<ContentCase> {};

TEST_P(ReadAllContent, ARegularFileIsReadWhole) {
    Kelvane::Testing::TempDirectory directory;
    const auto expected = Pattern(GetParam().length);
    const auto file = directory.Write("file.bin", expected);
    EXPECT_EQ(ReadAllText(file), expected);
    const auto bytes = ReadAll(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// The lengths lie on both sides of a 65536-byte boundary; 300001 is four such blocks plus 37857
// bytes. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Lengths, ReadAllContent,
                         testing::Values(ContentCase{"Empty", 0}, ContentCase{"OneByte", 1},
                                         ContentCase{"BelowAChunk", 65535}, ContentCase{"AChunk", 65536},
                                         ContentCase{"SeveralChunks", 300001}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ReadAll, AFifoGivesEverythingItsWriterWrote) {
    Kelvane::Testing::TempDirectory directory;
    const auto fifo = directory / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto expected = Pattern(200000);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread. The reader sees the end of the data only after the writer closes its end. An ASSERT
    // in here leaves the lambda, not the test.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Several writes with pauses in between: a reader that stops at the first short read loses data.
        for (std::size_t at = 0; at < expected.size(); at += 50000) {
            ASSERT_EQ(::write(fd, expected.data() + at, 50000), 50000);
            ::usleep(2000);
        }
        ::close(fd);
    });
    const auto text = ReadAllText(fifo);
    // A std::thread must be joined before it is destroyed, or the program terminates.
    writer.join();
    EXPECT_EQ(text.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 200000-byte strings.
    EXPECT_TRUE(text == expected);
}

// The name selects the branch that prepares the path and also labels the test.
struct FailureCase {
    const char* name;
    const char* cause;  // strerror text expected in the message
    bool notFound;
};

class ReadAllFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ReadAllFailure, TheErrorNamesThePathAndTheCause) {
    Kelvane::Testing::TempDirectory directory;
    const std::string name = GetParam().name;
    // Serves the "Missing" case as it stands; the other cases replace it.
    std::filesystem::path path = directory / "missing.bin";
    if (name == "Directory") {
        path = directory / "folder";
        std::filesystem::create_directory(path);
    } else if (name == "NoPermission") {
        // Permission bits do not stop root from reading, so the expected error could not occur.
        if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
        path = directory.Write("secret.bin", "x");
        std::filesystem::permissions(path, std::filesystem::perms::none);
    } else if (name == "MissingDirectory") {
        path = directory / "nodir" / "file.bin";
    }
    try {
        ReadAll(path);
        FAIL() << "no error for " << name;
    } catch (const Kelvane::IOException& error) {
        EXPECT_NE(error.Message().find("'" + path.string() + "'"), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find(GetParam().cause), std::string::npos) << error.Message();
        // Checks both directions: a missing file must be the more specific exception, and a
        // directory or a forbidden file must not be.
        EXPECT_EQ(dynamic_cast<const Kelvane::FileNotFoundException*>(&error) != nullptr, GetParam().notFound);
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, ReadAllFailure,
                         testing::Values(FailureCase{"Missing", "No such file or directory", true},
                                         FailureCase{"MissingDirectory", "No such file or directory", true},
                                         FailureCase{"Directory", "Is a directory", false},
                                         FailureCase{"NoPermission", "Permission denied", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace Zeltra
