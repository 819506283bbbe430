// Persisted preferences: round trips through the file, and crash safety under kill -9 in the middle of saves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "tests/Support/KillDuringWork.h"
#include "tests/Support/TestDriver.h"
#include "tests/Support/TempDirectory.h"

namespace Zeltra {
namespace {

// Gives each test its own preferences file. The members depend on their order: the file path is
// built from the directory declared above it, and the earlier file is read before SetUp replaces
// it.
class PlayerPrefsTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerPrefs::SetFile(file); }
    void TearDown() override { PlayerPrefs::SetFile(previousFile); }

    TestDriver driver;
    Kelvane::Testing::TempDirectory directory;
    std::filesystem::path file = directory.path() / "prefs" / "PlayerPrefs.json";
    std::filesystem::path previousFile = PlayerPrefs::File();
};

TEST_F(PlayerPrefsTest, ValuesPersistOnlyAfterSave) {
    EXPECT_EQ(PlayerPrefs::GetString("GAME_VERSION_main", "none"), "none");
    PlayerPrefs::SetString("GAME_VERSION_main", "1.0.3");
    PlayerPrefs::SetString("gone", "x");
    PlayerPrefs::DeleteKey("gone");
    // Reload throws away the values in memory and goes back to the file, which no save has written
    // yet.
    PlayerPrefs::Reload();
    EXPECT_FALSE(PlayerPrefs::HasKey("GAME_VERSION_main")) << "unsaved values are dropped";

    PlayerPrefs::SetString("GAME_VERSION_main", "1.0.3");
    PlayerPrefs::SetString("名字", "值 \"quoted\"");
    ASSERT_TRUE(PlayerPrefs::Save());
    PlayerPrefs::SetFile(file);  // drops memory, reads the file again
    EXPECT_EQ(PlayerPrefs::GetString("GAME_VERSION_main"), "1.0.3");
    EXPECT_EQ(PlayerPrefs::GetString("名字"), "值 \"quoted\"");
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));

    // Comparing parsed documents ignores key order and spacing but fixes the format name, the
    // version and the exact set of values, so the deleted key must not appear either.
    const auto document = nlohmann::json::parse(std::ifstream(file));
    EXPECT_EQ(document, nlohmann::json::parse(R"({"format": "zeltra-prefs", "version": 1,
        "values": {"GAME_VERSION_main": "1.0.3", "名字": "值 \"quoted\""}})"));
}

TEST_F(PlayerPrefsTest, AnUnreadableFileIsAWarningAndEmpty) {
    // The text breaks off inside a key, like a file that was only partly written. SetUp has
    // already called SetFile, yet the warning is expected from HasKey below: the file is read on
    // first use.
    directory.Write("prefs/PlayerPrefs.json", "{\"format\": \"zeltra-prefs\", \"vers");
    LogCapture log;
    EXPECT_FALSE(PlayerPrefs::HasKey("anything"));
    ASSERT_EQ(log.Texts(LogLevel::Warning).size(), 1U);
    EXPECT_NE(log.Texts(LogLevel::Warning)[0].find("cannot be read"), std::string::npos);
}

TEST_F(PlayerPrefsTest, ASaveThatCannotWriteReportsFalseAndKeepsTheValues) {
    directory.Write("blocker", "a file where a directory is needed");
    // The parent of this path is a plain file, so no directory can be created for the preferences.
    PlayerPrefs::SetFile(directory.path() / "blocker" / "PlayerPrefs.json");
    LogCapture log;
    PlayerPrefs::SetString("key", "value");
    EXPECT_FALSE(PlayerPrefs::Save());
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1U);
    // A failed save keeps the values in memory, so the game goes on with them and a later save can
    // still write them.
    EXPECT_EQ(PlayerPrefs::GetString("key"), "value");
}

// Reads the raw bytes without any conversion, so an unchanged file can be compared exactly. A
// missing file gives an empty string.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(PlayerPrefsTest, AFileThatMustNotBeReplacedIsKeptAndTheSaveFails) {
    const std::string current = R"({"format": "zeltra-prefs", "version": 1, "values": {"a": "old"}})";
    struct Case {
        const char* name;
        std::string text;            // the file's contents
        bool readOnly;               // mode 0444
        bool throughLink;            // the preferences path is a link to the file
        const char* readValue;       // "a" as read
        const char* warning;         // logged when the file is read; empty: none
        const char* error;           // logged by the save
    };
    // Two reasons to refuse a save: the file is read-only, or a newer format wrote it. Newer data
    // is still read where its layout is understood, so version 2 gives "old"; the array in version
    // 7 holds no "a", and the read gives an empty string.
    const std::vector<Case> cases{
        {"read-only", current, true, false, "old", "", "is read-only and is left as it is"},
        {"read-only behind a link", current, true, true, "old", "", "is read-only and is left as it is"},
        {"a newer format version", R"({"format": "zeltra-prefs", "version": 2, "values": {"a": "old"}})", false,
         false, "old", "has the newer format version 2 (this build writes version 1): it is used read-only",
         "has the newer format version 2, which this build would overwrite"},
        {"a newer format with another layout", R"({"format": "zeltra-prefs", "version": 7, "values": [1]})", false,
         false, "", "has the newer format version 7", "has the newer format version 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto real = directory.Write(std::string("real/") + c.name + ".json", c.text);
        std::filesystem::create_directories(file.parent_path());
        // Clears what the case before left at the path. When that is a link, only the link goes
        // and its target stays.
        std::filesystem::remove(file);
        if (c.throughLink) {
            std::filesystem::create_symlink(real, file);
        } else {
            std::filesystem::copy_file(real, file);
        }
        // The file that has to survive: behind a link it is the target, otherwise the copy at the
        // preferences path.
        const auto kept = c.throughLink ? real : file;
        if (c.readOnly) std::filesystem::permissions(kept, std::filesystem::perms(0444));
        PlayerPrefs::SetFile(file);

        LogCapture log;
        EXPECT_EQ(PlayerPrefs::GetString("a"), c.readValue);
        const auto warnings = log.Texts(LogLevel::Warning);
        if (*c.warning == '\0') {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1U);
            EXPECT_THAT(warnings[0], ::testing::HasSubstr(c.warning));
        }
        PlayerPrefs::SetString("a", "new");
        EXPECT_FALSE(PlayerPrefs::Save());
        const auto errors = log.Texts(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1U);
        // The error names the real file even when the path is a link, so the player can find what
        // blocks the save.
        EXPECT_THAT(errors[0], ::testing::HasSubstr("'" + kept.string() + "'"));
        EXPECT_THAT(errors[0], ::testing::HasSubstr(c.error));
        EXPECT_EQ(Contents(kept), c.text) << "the file is unchanged";
        // Moving a new file over the path would replace the link with a plain file, even if the
        // target stayed untouched.
        EXPECT_EQ(std::filesystem::is_symlink(file), c.throughLink);
        if (c.readOnly) {
            EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0444));
        }
        EXPECT_EQ(PlayerPrefs::GetString("a"), "new") << "the values stay in memory";
        // Gives write permission back once the case is done.
        std::filesystem::permissions(kept, std::filesystem::perms(0644));
    }
}

TEST_F(PlayerPrefsTest, ALinkThePlayerPlacedIsWrittenThroughAndStaysALink) {
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        const char* name;
        std::filesystem::path linkTarget;  // as stored in the link
        std::filesystem::path written;     // the file the values land in
        bool existing;                     // the linked file exists before the save
    };
    const auto elsewhere = directory.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // A relative target counts from the directory that holds the link: "../elsewhere/b.json" seen
    // from prefs leads to elsewhere/b.json. The dangling link points to a file that the save has
    // to create, and the chain reaches d.json through a second link.
    const std::vector<Case> cases{
        {"absolute", elsewhere / "a.json", elsewhere / "a.json", true},
        {"relative", "../elsewhere/b.json", elsewhere / "b.json", true},
        {"dangling", elsewhere / "c.json", elsewhere / "c.json", false},
        {"a chain of two", directory.path() / "second-link", elsewhere / "d.json", true},
    };
    std::filesystem::create_symlink(elsewhere / "d.json", directory.path() / "second-link");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing) {
            directory.Write(c.written.lexically_relative(directory.path()),
                            R"({"format": "zeltra-prefs", "version": 1, "values": {"a": "old"}})");
        }
        std::filesystem::remove(file);
        std::filesystem::create_symlink(c.linkTarget, file);
        PlayerPrefs::SetFile(file);
        // A link to a missing file reads like no file at all, so the default comes back.
        EXPECT_EQ(PlayerPrefs::GetString("a", "none"), c.existing ? "old" : "none");
        PlayerPrefs::SetString("a", c.name);
        ASSERT_TRUE(PlayerPrefs::Save());
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        // The link must keep its stored text: a relative target stays relative, and a chain still
        // points to the second link.
        EXPECT_EQ(std::filesystem::read_symlink(file), c.linkTarget);
        // symlink_status does not follow links, so the last file of the chain has to be a regular
        // file itself.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.written)));
        EXPECT_EQ(nlohmann::json::parse(Contents(c.written))["values"]["a"], c.name);
        // Setting the file again drops the values in memory, so the next read proves what was
        // stored.
        PlayerPrefs::SetFile(file);
        EXPECT_EQ(PlayerPrefs::GetString("a"), c.name);
    }
}

std::string ValueOf(int round, int save) {
    // Large enough that a save takes several write calls, so kills land inside them.
    return std::to_string(round) + "-" + std::to_string(save) + "-" + std::string(64 * 1024, 'a' + save % 26);
}

// Saves values round-save for save = 1, 2, ... and acknowledges each finished save.
[[noreturn]] void SaveForever(const std::filesystem::path& file, int round, int ack) {
    // Starts from whatever the round before left in the file.
    PlayerPrefs::SetFile(file);
    for (int save = 1;; ++save) {
        PlayerPrefs::SetString("value", ValueOf(round, save));
        // Ends the child at once, without the exit handlers and static destructors it shares with
        // the test program.
        if (!PlayerPrefs::Save()) ::_exit(2);
        // Acknowledged only after Save has returned true, so the count never runs ahead of the
        // finished saves.
        Kelvane::Testing::Acknowledge(ack);
    }
}

TEST_F(PlayerPrefsTest, AKillInTheMiddleOfASaveLeavesTheOldOrTheNewValue) {
    PlayerPrefs::SetString("value", "initial");
    ASSERT_TRUE(PlayerPrefs::Save());
    // The fixed seed repeats the same save counts on each run; where exactly the kill lands still
    // depends on timing.
    std::mt19937 random(20261222);
    std::string previous = "initial";
    for (int round = 1; round <= 30; ++round) {
        // Wait for a random number of finished saves, then kill the child wherever it is.
        const int wanted = std::uniform_int_distribution<int>(1, 4)(random);
        // The result is the number of saves acknowledged, and the checks below build on it rather
        // than on the number wanted.
        const int acknowledged =
            Kelvane::Testing::KillAfterSteps([&](int ack) { SaveForever(file, round, ack); }, wanted);

        LogCapture log;
        PlayerPrefs::SetFile(file);
        const auto value = PlayerPrefs::GetString("value", "<missing>");
        // Any line here, such as the warning for an unreadable file, means that a kill left a
        // damaged file behind.
        EXPECT_TRUE(log.lines().empty()) << "round " << round << ": the file did not load";
        const auto old = ValueOf(round, acknowledged);
        const auto next = ValueOf(round, acknowledged + 1);
        // The kill may land after a save replaced the file but before it was acknowledged, so one
        // save further is also right. With two acknowledged in round 3 the value starts with
        // "3-2-c" or "3-3-d"; anything else is a lost or mixed save.
        EXPECT_TRUE(value == old || value == next)
            << "round " << round << " after " << acknowledged << " saves: " << value.substr(0, 16);
        previous = value;
    }
    // Shows that the children's saves reached the file and the loop did not just read back the
    // first value.
    EXPECT_NE(previous, "initial");
    std::vector<std::string> leftovers;
    // Only the preferences file itself may be left in its directory.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path() != file) leftovers.push_back(entry.path().filename().string());
    EXPECT_TRUE(leftovers.empty()) << "temporary files of killed saves are removed on load: " << leftovers.size();
}

}  // namespace
}  // namespace Zeltra
