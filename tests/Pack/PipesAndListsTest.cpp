// kelvane-pack reads a FIFO to its end, and inspect tells an empty list file from a damaged one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "PackFiles.h"
#include "Runtime/Encrypt/Schemes.h"
#include "tests/Support/TempDirectory.h"

namespace PackTest {
namespace {

TEST(Pipes, EncryptReadsAFifoToItsEnd) {
    Kelvane::Testing::TempDirectory directory;
    directory.Write("key.json",
                    Kelvane::Core::Encrypt::GenerateKeyConfiguration(*Kelvane::Core::Encrypt::FindScheme("aes")));
    const auto fifo = directory / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string plain;
    for (int i = 0; i < 30000; ++i) plain += std::to_string(i) + ",";
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (std::size_t at = 0; at < plain.size(); at += 40000) {
            const auto count = std::min<std::size_t>(40000, plain.size() - at);
            ASSERT_EQ(::write(fd, plain.data() + at, count), static_cast<ssize_t>(count));
        }
        ::close(fd);
    });
    const auto encrypted = RunPack(
        InDirectory(directory.path(), {"encrypt", "--scheme", "aes", "--config", "@key.json", "@in.fifo", "@out.bin"}));
    writer.join();
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.output;
    EXPECT_EQ(std::filesystem::file_size(directory / "out.bin"), plain.size() / 16 * 16 + 16);
    const auto decrypted = RunPack(InDirectory(
        directory.path(), {"decrypt", "--scheme", "aes", "--config", "@key.json", "@out.bin", "@back.bin"}));
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.output;
    EXPECT_TRUE(Zeltra::ReadAllText(directory / "back.bin") == plain);
}

struct InspectCase {
    const char* name;
    std::string bytes;            // the file's contents; "(directory)" / "(missing)" for none
    std::string expectedMessage;  // {file} stands for the file's path
};

class InspectRefusal : public testing::TestWithParam<InspectCase> {};

TEST_P(InspectRefusal, NamesTheFileAndWhatIsWrongWithIt) {
    Kelvane::Testing::TempDirectory directory;
    const auto file = directory / "AOT.bytes";
    if (GetParam().bytes == "(directory)") {
        std::filesystem::create_directory(file);
    } else if (GetParam().bytes != "(missing)") {
        directory.Write("AOT.bytes", GetParam().bytes);
    }
    const auto result = RunPack({"inspect", file.string()});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    auto expected = GetParam().expectedMessage;
    // The placeholder is six characters long and must occur in each expected message; without it
    // find gives npos and replace throws.
    expected.replace(expected.find("{file}"), 6, file.string());
    EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
}

// The length is given because the bytes contain zeros, at the first of which a conversion from a
// plain literal would stop.
const std::string twoLocations("\x80\x00\x00\x02\x0a\x00\x00\x00\x80\x00\x00\x01\x61\x00\x0a\x00\x00\x00\x80\x00"
                               "\x00\x01\x62\x00",
                               24);

// The garbage row checks only the start of the message, up to the colon. A directory can be opened
// for reading and fails at the first read, while a missing file already fails to open, hence the
// two wordings.
INSTANTIATE_TEST_SUITE_P(
    Cases, InspectRefusal,
    testing::Values(InspectCase{"Empty", "", "'{file}' is empty: it holds no assembly list"},
                    InspectCase{"NullList", std::string(1, '\0'),
                                "'{file}' is not an assembly list file: it holds a null value, not a list"},
                    InspectCase{"OneByteOfGarbage", "\x01", "'{file}' is not an assembly list file: "},
                    InspectCase{"TrailingByte", twoLocations + "x",
                                "'{file}' is not an assembly list file: 1 byte(s) follow the list"},
                    InspectCase{"TwoListsInARow", twoLocations + twoLocations,
                                "'{file}' is not an assembly list file: 24 byte(s) follow the list"},
                    InspectCase{"Directory", "(directory)",
                                "cannot read the list file: Could not read '{file}': Is a directory"},
                    InspectCase{"Missing", "(missing)",
                                "cannot read the list file: Could not open '{file}': No such file or directory"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Inspect, PrintsAWellFormedList) {
    Kelvane::Testing::TempDirectory directory;
    const auto file = directory.Write("AOT.bytes", twoLocations);
    const auto result = RunPack({"inspect", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "a\nb\n");
}

}  // namespace
}  // namespace PackTest
