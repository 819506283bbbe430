// Persisted preferences: round trips through the file, and crash safety under kill -9 in the middle of saves.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Zeltra/LogCapture.h"
#include "Platform/Zeltra/PlayerPrefs.h"
#include "Platform/Zeltra/TestDriver.h"
#include "tests/Support/KillDuringWork.h"
#include "tests/Support/TempDirectory.h"

namespace Zeltra {
namespace {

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
    PlayerPrefs::Reload();
    EXPECT_FALSE(PlayerPrefs::HasKey("GAME_VERSION_main")) << "unsaved values are dropped";

    PlayerPrefs::SetString("GAME_VERSION_main", "1.0.3");
    PlayerPrefs::SetString("名字", "值 \"quoted\"");
    ASSERT_TRUE(PlayerPrefs::Save());
    PlayerPrefs::SetFile(file);  // drops memory, reads the file again
    EXPECT_EQ(PlayerPrefs::GetString("GAME_VERSION_main"), "1.0.3");
    EXPECT_EQ(PlayerPrefs::GetString("名字"), "值 \"quoted\"");
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));

    const auto document = nlohmann::json::parse(std::ifstream(file));
    EXPECT_EQ(document, nlohmann::json::parse(R"({"format": "zeltra-prefs", "version": 1,
        "values": {"GAME_VERSION_main": "1.0.3", "名字": "值 \"quoted\""}})"));
}

TEST_F(PlayerPrefsTest, AnUnreadableFileIsAWarningAndEmpty) {
    directory.Write("prefs/PlayerPrefs.json", "{\"format\": \"zeltra-prefs\", \"vers");
    LogCapture log;
    EXPECT_FALSE(PlayerPrefs::HasKey("anything"));
    ASSERT_EQ(log.Texts(LogLevel::Warning).size(), 1U);
    EXPECT_NE(log.Texts(LogLevel::Warning)[0].find("cannot be read"), std::string::npos);
}

TEST_F(PlayerPrefsTest, ASaveThatCannotWriteReportsFalseAndKeepsTheValues) {
    directory.Write("blocker", "a file where a directory is needed");
    PlayerPrefs::SetFile(directory.path() / "blocker" / "PlayerPrefs.json");
    LogCapture log;
    PlayerPrefs::SetString("key", "value");
    EXPECT_FALSE(PlayerPrefs::Save());
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1U);
    EXPECT_EQ(PlayerPrefs::GetString("key"), "value");
}

std::string ValueOf(int round, int save) {
    // Large enough that a save takes several write calls, so kills land inside them.
    return std::to_string(round) + "-" + std::to_string(save) + "-" + std::string(64 * 1024, 'a' + save % 26);
}

// Saves values round-save for save = 1, 2, ... and acknowledges each finished save.
[[noreturn]] void SaveForever(const std::filesystem::path& file, int round, int ack) {
    PlayerPrefs::SetFile(file);
    for (int save = 1;; ++save) {
        PlayerPrefs::SetString("value", ValueOf(round, save));
        if (!PlayerPrefs::Save()) ::_exit(2);
        Kelvane::Testing::Acknowledge(ack);
    }
}

TEST_F(PlayerPrefsTest, AKillInTheMiddleOfASaveLeavesTheOldOrTheNewValue) {
    PlayerPrefs::SetString("value", "initial");
    ASSERT_TRUE(PlayerPrefs::Save());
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

}  // namespace
}  // namespace Zeltra
