// Persisted preferences: round trips through the file, saves written off the main thread in order and at exit, and
// crash safety under kill -9 in the middle of saves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/Support/LogCapture.h"
#include "Platform/Async/Executor.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "tests/Support/KillDuringWork.h"
#include "tests/Support/TestDriver.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"
#include "tests/Zeltra/Child/SavedValues.h"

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
        std::string text;       // the file's contents
        bool readOnly;          // mode 0444
        bool throughLink;       // the preferences path is a link to the file
        const char* readValue;  // "a" as read
        const char* warning;    // logged when the file is read; empty: none
        const char* error;      // logged by the save
    };
    const std::vector<Case> cases{
        {"read-only", current, true, false, "old", "", "is read-only and is left as it is"},
        {"read-only behind a link", current, true, true, "old", "", "is read-only and is left as it is"},
        {"a newer format version", R"({"format": "zeltra-prefs", "version": 2, "values": {"a": "old"}})", false, false,
         "old", "has the newer format version 2 (this build writes version 1): it is used read-only",
         "has the newer format version 2, which this build would overwrite"},
        {"a newer format with another layout", R"({"format": "zeltra-prefs", "version": 7, "values": [1]})", false,
         false, "", "has the newer format version 7", "has the newer format version 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto real = directory.Write(std::string("real/") + c.name + ".json", c.text);
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::remove(file);
        if (c.throughLink) {
            std::filesystem::create_symlink(real, file);
        } else {
            std::filesystem::copy_file(real, file);
        }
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
        EXPECT_THAT(errors[0], ::testing::HasSubstr("'" + kept.string() + "'"));
        EXPECT_THAT(errors[0], ::testing::HasSubstr(c.error));
        EXPECT_EQ(Contents(kept), c.text) << "the file is unchanged";
        EXPECT_EQ(std::filesystem::is_symlink(file), c.throughLink);
        if (c.readOnly) {
            EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0444));
        }
        EXPECT_EQ(PlayerPrefs::GetString("a"), "new") << "the values stay in memory";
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
        EXPECT_EQ(PlayerPrefs::GetString("a", "none"), c.existing ? "old" : "none");
        PlayerPrefs::SetString("a", c.name);
        ASSERT_TRUE(PlayerPrefs::Save());
        ASSERT_TRUE(PlayerPrefs::Flush());
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(std::filesystem::read_symlink(file), c.linkTarget);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.written)));
        EXPECT_EQ(nlohmann::json::parse(Contents(c.written))["values"]["a"], c.name);
        PlayerPrefs::SetFile(file);
        EXPECT_EQ(PlayerPrefs::GetString("a"), c.name);
    }
}

std::string ValueOf(int round, int save) { return Testing::SavedValueOf(round, save); }

// Saves values round-save for save = 1, 2, ... and acknowledges each save once it is written.
[[noreturn]] void SaveForever(const std::filesystem::path& file, int round, int ack) {
    PlayerPrefs::SetFile(file);
    for (int save = 1;; ++save) {
        PlayerPrefs::SetString("value", ValueOf(round, save));
        if (!PlayerPrefs::Save() || !PlayerPrefs::Flush()) ::_exit(2);
        Kelvane::Testing::Acknowledge(ack);
    }
}

TEST_F(PlayerPrefsTest, AKillInTheMiddleOfASaveLeavesTheOldOrTheNewValue) {
    PlayerPrefs::SetString("value", "initial");
    ASSERT_TRUE(PlayerPrefs::Save());
    ASSERT_TRUE(PlayerPrefs::Flush());
    Kelvane::Async::Executor::Shared()
        .WaitIdle();  // the children copy this process's locks: none may be held by a worker then
    std::mt19937 random(20261222);
    std::string previous = "initial";
    for (int round = 1; round <= 30; ++round) {
        // Wait for a random number of finished saves, then kill the child wherever it is.
        const int wanted = std::uniform_int_distribution<int>(1, 4)(random);
        const int acknowledged =
            Kelvane::Testing::KillAfterSteps([&](int ack) { SaveForever(file, round, ack); }, wanted);

        LogCapture log;
        PlayerPrefs::SetFile(file);
        const auto value = PlayerPrefs::GetString("value", "<missing>");
        EXPECT_TRUE(log.lines().empty()) << "round " << round << ": the file did not load";
        const auto old = ValueOf(round, acknowledged);
        const auto next = ValueOf(round, acknowledged + 1);
        EXPECT_TRUE(value == old || value == next)
            << "round " << round << " after " << acknowledged << " saves: " << value.substr(0, 16);
        previous = value;
    }
    EXPECT_NE(previous, "initial");
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path() != file) leftovers.push_back(entry.path().filename().string());
    EXPECT_TRUE(leftovers.empty()) << "temporary files of killed saves are removed on load: " << leftovers.size();
}

// Holds `workers` of the executor's threads until it is destroyed; all of them, and a save asked for meanwhile
// waits behind them.
class BusyWorkers {
public:
    explicit BusyWorkers(int workers) {
        const std::shared_future<void> released = _released.get_future().share();
        for (int i = 0; i < workers; ++i) Kelvane::Async::Executor::Shared().Submit([released] { released.wait(); });
    }
    ~BusyWorkers() {
        _released.set_value();
        Kelvane::Async::Executor::Shared().WaitIdle();
    }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

private:
    std::promise<void> _released;
};

std::string SavedValue(const std::filesystem::path& file, const std::string& key) {
    return nlohmann::json::parse(Contents(file))["values"][key].get<std::string>();
}

TEST_F(PlayerPrefsTest, SavesLandInTheOrderAskedForWithTheValuesAsSaved) {
    const int all = static_cast<int>(Kelvane::Async::Executor::Shared().MaxThreads());
    for (const int busy : {0, all}) {
        SCOPED_TRACE(busy == 0 ? "workers free" : "workers busy");
        BusyWorkers workers(busy);
        PlayerPrefs::SetString("a", "first");
        ASSERT_TRUE(PlayerPrefs::Save());
        PlayerPrefs::SetString("a", "second");
        ASSERT_TRUE(PlayerPrefs::Save());
        PlayerPrefs::SetString("a", "after the save");
        ASSERT_TRUE(PlayerPrefs::Flush());
        EXPECT_EQ(SavedValue(file, "a"), "second") << "the latter of two saves in a row lands";
        EXPECT_EQ(PlayerPrefs::GetString("a"), "after the save") << "memory keeps what was set after the save";
    }
    // Many saves in a row while earlier ones are being written: the last one asked for is the file.
    for (int save = 1; save <= 50; ++save) {
        PlayerPrefs::SetString("a", std::to_string(save));
        ASSERT_TRUE(PlayerPrefs::Save());
    }
    ASSERT_TRUE(PlayerPrefs::Flush());
    EXPECT_EQ(SavedValue(file, "a"), "50");
}

TEST_F(PlayerPrefsTest, AReadAfterReloadOrSetFileSeesTheSavesAskedFor) {
    for (const bool setFile : {false, true}) {
        SCOPED_TRACE(setFile ? "SetFile" : "Reload");
        const BusyWorkers workers(static_cast<int>(
            Kelvane::Async::Executor::Shared().MaxThreads()));  // the write has not begun when the file is read again
        const std::string value = setFile ? "through SetFile" : "through Reload";
        PlayerPrefs::SetString("a", value);
        ASSERT_TRUE(PlayerPrefs::Save());
        if (setFile) {
            PlayerPrefs::SetFile(file);
        } else {
            PlayerPrefs::Reload();
        }
        EXPECT_EQ(PlayerPrefs::GetString("a"), value);
        EXPECT_EQ(SavedValue(file, "a"), value);
    }
}

TEST_F(PlayerPrefsTest, AWriteThatFailsOnTheWorkerIsLoggedAndFlushReportsIt) {
    std::filesystem::create_directories(file);  // a directory where the file goes: the rename over it fails
    LogCapture log;
    PlayerPrefs::SetString("key", "value");
    ASSERT_TRUE(PlayerPrefs::Save());
    EXPECT_FALSE(PlayerPrefs::Flush());
    const auto errors = log.Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("Could not save the preferences to '" + file.string() + "'"));
    EXPECT_EQ(PlayerPrefs::GetString("key"), "value") << "the values stay in memory";
    std::filesystem::remove(file);
    ASSERT_TRUE(PlayerPrefs::Save());
    EXPECT_TRUE(PlayerPrefs::Flush()) << "the next write that succeeds is reported";
}

TEST_F(PlayerPrefsTest, ASaveAskedForBeforeTheProcessExitsIsWritten) {
    struct Case {
        const char* name;
        const char* busyWorkers;  // jobs that hold the workers past the exit, so that the save's own job never begins
    };
    const auto all = std::to_string(Kelvane::Async::Executor::Shared().MaxThreads());
    for (const Case& c : {Case{"workers free", "0"}, Case{"workers busy", all.c_str()}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        const auto child = Kelvane::Testing::RunProgram(PREFS_CHILD, {"exit", file.string(), c.name, c.busyWorkers});
        ASSERT_EQ(child.exitCode, 0) << child.output;
        PlayerPrefs::SetFile(file);
        EXPECT_EQ(PlayerPrefs::GetString("a", "<not saved>"), c.name);
    }
}

// Each child saves without waiting for the writes (its executor starts in it): a kill lands while they run.
TEST_F(PlayerPrefsTest, AKillWhileSavesAreWrittenInTheBackgroundLeavesASavedValue) {
    directory.Write("prefs/PlayerPrefs.json",
                    R"({"format": "zeltra-prefs", "version": 1, "values": {"value": "initial"}})");
    std::mt19937 random(20261223);
    std::string previous = "initial";
    int landed = 0;  // rounds whose file holds one of that round's saves
    for (int round = 1; round <= 30; ++round) {
        const int wanted = std::uniform_int_distribution<int>(1, 40)(random);
        const int acknowledged = Kelvane::Testing::KillAfterSteps(
            [&](int ack) {
                ::execl(PREFS_CHILD, PREFS_CHILD, "background", file.c_str(), std::to_string(round).c_str(),
                        std::to_string(ack).c_str(), static_cast<char*>(nullptr));
                ::_exit(5);
            },
            wanted);

        LogCapture log;
        PlayerPrefs::SetFile(file);
        const auto value = PlayerPrefs::GetString("value", "<missing>");
        EXPECT_TRUE(log.lines().empty()) << "round " << round << ": the file did not load";
        bool saved = false;
        for (int save = 1; save <= acknowledged + 1 && !saved; ++save) saved = value == ValueOf(round, save);
        EXPECT_TRUE(saved || value == previous)
            << "round " << round << " after " << acknowledged << " saves: " << value.substr(0, 16);
        landed += saved ? 1 : 0;
        previous = value;
    }
    EXPECT_GT(landed, 0) << "no background write landed before a kill";
}

}  // namespace
}  // namespace Zeltra
