#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/Support/TempDirectory.h"
#include "Pellix.Core/PellixErrors.h"
#include "Runtime/PellixGen/AotList.h"

namespace {

using Kelvane::Core::PellixGen::AotList;

struct ToolResult {
    int status;
    std::string output;
};

// Standard error is merged into the output, so tests can look for error messages there. The status
// is -1 when the pipe cannot be opened or the command does not exit normally.
ToolResult RunTool(const std::string& arguments) {
    const std::string command = std::string("\"") + KELVANE_PACK_PATH + "\" " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, ""};
    }
    std::string output;
    std::array<char, 256> chunk{};
    // Reads to the end before pclose, so that the tool is not cut off while still writing.
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
        output += chunk.data();
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AotListTool : public ::testing::Test {
protected:
    Kelvane::Testing::TempDirectory _dir{"pellix-aot"};
};

TEST_F(AotListTool, WritesTheListFileAndPrintsItBack) {
    const auto file = _dir / "AOT.bytes";
    const ToolResult written =
        RunTool("aot-list --out \"" + file.string() + "\" ab xyz \"Assets/Aot/Caf\u00e9.dll.bytes\"");
    ASSERT_EQ(written.status, 0) << written.output;

    const auto bytes = ReadFile(file);
    EXPECT_EQ(bytes, AotList::Encode({"ab", "xyz", "Assets/Aot/Caf\u00e9.dll.bytes"}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 30),
              (std::vector<std::uint8_t>{0x80, 0,    0, 3, 0x0C, 0,    0, 0, 0x80, 0,    0, 2,    0x61, 0,    0x62,
                                         0,    0x0E, 0, 0, 0,    0x80, 0, 0, 3,    0x78, 0, 0x79, 0,    0x7A, 0}));

    const ToolResult printed = RunTool("inspect \"" + file.string() + "\"");
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.output, "ab\nxyz\nAssets/Aot/Caf\u00e9.dll.bytes\n");
}

TEST_F(AotListTool, AnEmptyListIsFourBytes) {
    const auto file = _dir / "AOT.bytes";
    ASSERT_EQ(RunTool("aot-list --out \"" + file.string() + "\"").status, 0);
    EXPECT_EQ(ReadFile(file), (std::vector<std::uint8_t>{0x80, 0, 0, 0}));
    const ToolResult printed = RunTool("inspect \"" + file.string() + "\"");
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.output, "");
}

TEST_F(AotListTool, InspectRefusesEmptyAndDamagedFiles) {
    const auto empty = _dir / "empty.bytes";
    std::ofstream(empty).close();
    const ToolResult none = RunTool("inspect \"" + empty.string() + "\"");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("holds no assembly list"), std::string::npos) << none.output;

    const auto damaged = _dir / "damaged.bytes";
    // The length 8 is passed because the text contains zero bytes. The entry claims 12 bytes, but
    // the file ends right after its length field.
    std::ofstream(damaged, std::ios::binary) << std::string("\x80\x00\x00\x01\x0C\x00\x00\x00", 8);
    const ToolResult bad = RunTool("inspect \"" + damaged.string() + "\"");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("is not an assembly list file"), std::string::npos) << bad.output;
}

TEST(AotListCodec, DecodesTheBootListForm) {
    EXPECT_EQ(AotList::Decode({}), std::nullopt);
    const auto decoded = AotList::Decode(AotList::Encode({"a", ""}));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, (std::vector<std::optional<std::string>>{"a", ""}));
}

// The boot reads the list as the serializer reads any value: what follows it is not looked at. The publisher's
// check (DecodeWhole, kelvane-pack inspect) refuses it.
TEST(AotListCodec, TheBootIgnoresBytesAfterTheListAndTheWholeFileCheckRefusesThem) {
    auto bytes = AotList::Encode({"Assets/HotUpdate/Compiled/Native.dll.bytes"});
    const auto whole = AotList::DecodeWhole(bytes);
    for (const std::size_t extra : {1U, 8U}) {
        SCOPED_TRACE(extra);
        auto padded = bytes;
        padded.insert(padded.end(), extra, std::uint8_t{0x5A});
        EXPECT_EQ(AotList::Decode(padded), whole);
        try {
            AotList::DecodeWhole(padded);
            ADD_FAILURE() << "trailing bytes were accepted";
        } catch (const Pellix::Core::SerializerError& error) {
            EXPECT_EQ(std::string(error.what()), std::to_string(extra) + " byte(s) follow the list");
        }
    }
}

}  // namespace
