// The sample game (samples/game), built with kelvane-pack, played through its scene's buttons as a player would.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>

#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "Runtime/Scripting/ScriptBindings.h"
#include "tests/Interpreter/RuntimeFixture.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/SampleGame.h"
#include "tests/Support/TempDirectory.h"

namespace InterpreterTest {
namespace {

using Kelvane::Testing::ReadBytes;
using Kelvane::Testing::ReadText;
using ::testing::MatchesRegex;

// Packs the sample game's Lua sources, loads them with the game's scene and plays the result by
// clicking buttons and reading labels. SetUp does the loading in a fixed order: build the two
// files, register the launcher's bindings, load the scene, then the metadata, then the assembly.
// Each test then invokes RunGame and drives frames until the opening is over, after which clicks
// take effect at once. The platform override is engine-wide, so TearDown has to remove it.
std::filesystem::path SampleGame() {
    // Without the variable the sample is looked for relative to the working directory.
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "samples" / "game";
}

class SampleGameTest : public RuntimeFixture {
public:
    void SetUp() override {
        const auto image = dir / "HotUpdate.Code.dll.bytes";
        const auto metadata = dir / "Native.bytes";
        const auto built =
            Kelvane::Testing::RunProgram(KELVANE_PACK_PATH, {"assembly", (SampleGame() / "src").string(), "--name",
                                                             "HotUpdate.Code", "--out", image.string()});
        ASSERT_EQ(built.exitCode, 0) << built.output;
        const auto declared = Kelvane::Testing::RunProgram(
            KELVANE_PACK_PATH, {"metadata", "--out", metadata.string(), "Kelvane.Async", "Kelvane.Log", "Zeltra.Scene",
                                "Zeltra.Application", "Kelvane.Shadrel", "Kelvane.Bootstrap", "Kelvane.Pellix"});
        ASSERT_EQ(declared.exitCode, 0) << declared.output;

        Kelvane::Core::RegisterScriptBindings();  // as the launcher does before it loads the game's metadata
        Zeltra::Application::SetPlatformOverride(Zeltra::RuntimePlatform::Android);
        Zeltra::Application::SetVersion("1.4.0");
        Zeltra::SceneManager::RegisterSceneData(
            "Game", ReadText(SampleGame() / "package/Assets/HotUpdate/Main/Scene/Game.zeltra"));
        Zeltra::SceneManager::LoadScene("Game");
        ASSERT_EQ(runtime->LoadMetadataForAOTAssembly(ReadBytes(metadata), MetadataMode::SuperSet),
                  LoadImageErrorCode::Ok);
        entry = runtime->LoadAssembly(ReadBytes(image))->GetType("HotUpdate.Code.EntryPoint")->GetMethod("RunGame");
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->ReturnType(), "Kelvane.Async.Task");
    }

    static Zeltra::Handle<Zeltra::GameObject> Object(const std::string& name) {
        return Zeltra::SceneManager::GetActiveScene().Find("Canvas/" + name);
    }
    static std::string Label(const std::string& name) { return Object(name)->GetComponent<Zeltra::Text>()->text(); }
    static void Click(const std::string& name) {
        ASSERT_TRUE(Object(name)->GetComponent<Zeltra::Button>()->Click()) << name;
    }
    static int Pick() { return std::stoi(Label("Pick").substr(std::string("Your pick: ").size())); }

    // GoogleTest calls this even when SetUp failed, so the override does not reach later tests.
    void TearDown() override { Zeltra::Application::SetPlatformOverride(std::nullopt); }

    Kelvane::Testing::TempDirectory dir{"kelvane-sample-game"};
    std::shared_ptr<Kelvane::Interpreter::Method> entry;
};

TEST_F(SampleGameTest, GreetsThenIsPlayedToTheEndAndQuits) {
    auto started = entry->Invoke();
    ASSERT_TRUE(started);
    EXPECT_EQ(Label("Version"), "v1.4.0");
    EXPECT_EQ(Label("Greeting"), Kelvane::Testing::SampleGreeting());
    EXPECT_EQ(Label("Status"), "Loading...");  // the round starts after the greeting's pause
    EXPECT_EQ(Label("Perks"), "") << "built alone, the game code has no protected constants";
    EXPECT_EQ(Label("Platform"), "Platform: Android");
    for (const char* button : {"Lower", "Higher", "Guess", "Quit"}) {
        EXPECT_FALSE(Object(button)->ActiveInHierarchy()) << button << " shows before the round is ready";
    }
    ASSERT_TRUE(driver.RunUntil([&] { return started->IsCompleted(); }, 40));
    ASSERT_NO_THROW(started->Result());
    for (const char* button : {"Lower", "Higher", "Guess", "Quit"}) EXPECT_TRUE(Object(button)->ActiveInHierarchy());
    EXPECT_EQ(Label("Status"), "Find the number from 1 to 9");
    EXPECT_EQ(Label("History"), "No guesses yet");
    EXPECT_EQ(Pick(), 5);
    EXPECT_FLOAT_EQ(Object("Meter")->GetComponent<Zeltra::Slider>()->value(), 0.5F);

    // Halve the range by the game's answers, moving the pick with the buttons.
    int low = 1;
    int high = 9;
    std::string verdict;
    std::vector<std::string> guessed;
    for (int guess = 0; guess < 4 && verdict.rfind("Found", 0) != 0; ++guess) {
        const int target = (low + high) / 2;
        while (Pick() < target) Click("Higher");
        while (Pick() > target) Click("Lower");
        Click("Guess");
        guessed.push_back(std::to_string(target));
        // The picks as an int list in Pellix form: a 4-byte header and 4 bytes a pick.
        EXPECT_EQ(Label("History"),
                  fmt::format("Your guesses: {} ({} bytes saved)", fmt::join(guessed, ", "), 4 + 4 * guessed.size()));
        verdict = Label("Status");
        if (verdict.rfind("Higher than", 0) == 0) low = target + 1;
        if (verdict.rfind("Lower than", 0) == 0) high = target - 1;
    }
    EXPECT_THAT(verdict, MatchesRegex("Found [1-9] in [1-4] tr(y|ies)!"));
    EXPECT_TRUE(log.Contains(Zeltra::LogLevel::Info, verdict));
    EXPECT_FALSE(Zeltra::Application::isQuitting());

    Click("Quit");
    EXPECT_TRUE(Zeltra::Application::isQuitting());
    EXPECT_EQ(Zeltra::Application::exitCode(), 0);
    EXPECT_TRUE(log.Contains(Zeltra::LogLevel::Info, "Thanks for playing"));
}

// Twelve clicks are more than the 8 steps between 1 and 9. Going down from 5, four move the pick
// and eight must change nothing; going up, eight move it and four must change nothing. The buttons
// still have to accept the surplus clicks.
TEST_F(SampleGameTest, ThePickStaysInsideTheRange) {
    auto started = entry->Invoke();
    ASSERT_TRUE(driver.RunUntil([&] { return started->IsCompleted(); }, 40));
    for (int i = 0; i < 12; ++i) Click("Lower");
    EXPECT_EQ(Pick(), 1);
    EXPECT_FLOAT_EQ(Object("Meter")->GetComponent<Zeltra::Slider>()->value(), 0.0F);
    for (int i = 0; i < 12; ++i) Click("Higher");
    EXPECT_EQ(Pick(), 9);
}

}  // namespace
}  // namespace InterpreterTest
