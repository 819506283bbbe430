// kelvane-pack new and game: a new project holds every part with its secrets owner-only, builds as it is into a
// server tree and launcher resources, and a project that lacks a part is refused naming it, before anything is built.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Zeltra/Files/ReadAll.h"
#include "tests/Pack/PackFiles.h"
#include "tests/Support/TempDirectory.h"

namespace PackTest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* Scene = "package/Assets/HotUpdate/Main/Scene/Game.zeltra";
constexpr const char* DynamicKey = "package/Assets/HotUpdate/Shadrel/DynamicSecretKey.bytes";

class GameProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto made = RunPack({"new", project.string()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    Kelvane::Testing::ProgramResult Build(const std::string& version = "1.0") const {
        return RunPack({"game", project.string(), "--out", out.string(), "--version", version});
    }
    static void Replace(const fs::path& file, const std::string& from, const std::string& to) {
        auto text = Zeltra::ReadAllText(file);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        std::ofstream(file, std::ios::trunc) << text.replace(at, from.size(), to);
    }

    Kelvane::Testing::TempDirectory temp{"kelvane-game-project"};
    fs::path project = temp / "mygame";
    fs::path out = temp / "out";
};

TEST_F(GameProjectTest, ANewProjectHasEveryPartAndBuildsAsItIs) {
    for (const std::string file : {"launcher.json", "src/EntryPoint.lua", Scene, DynamicKey,
                                   "keys/ChaCha20Config.asset.json", "keys/Signing.pem", "keys/Signing.pub"}) {
        EXPECT_TRUE(fs::is_regular_file(project / file)) << file;
    }
    for (const std::string secret : {DynamicKey, "keys/ChaCha20Config.asset.json", "keys/Signing.pem"}) {
        EXPECT_EQ(ModeOf(project / secret), 0600U) << secret;
    }
    const auto config = Zeltra::ReadAllText(project / "launcher.json");
    EXPECT_THAT(config, HasSubstr("\"codeSigningPublicKey\": \"" +
                                  Zeltra::ReadAllText(project / "keys/Signing.pub").substr(0, 44) + "\""));
    EXPECT_THAT(config, HasSubstr("\"encryptionOption\": \"ChaCha20\""));

    const auto built = Build();
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_EQ(Zeltra::ReadAllText(out / "server/StandaloneLinux64/main/main.version"), "1.0");
    EXPECT_TRUE(fs::is_regular_file(out / "Resources/Prefabs/MessageBox.prefab.json"));
    EXPECT_EQ(Zeltra::ReadAllText(out / "Resources/EncryptConfigs/ChaCha20Config.asset.json"),
              Zeltra::ReadAllText(project / "keys/ChaCha20Config.asset.json"));
    EXPECT_THAT(Zeltra::ReadAllText(out / "work/src/Game/Build.lua"), HasSubstr("version = \"1.0\""));
    EXPECT_THAT(built.output, HasSubstr("serve it: kelvane-cdn --root " + (out / "server").string()));

    const auto again = RunPack({"new", project.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.output, HasSubstr("exists and is not empty"));
}

TEST_F(GameProjectTest, AProjectThatLacksAPartIsRefusedNamingIt) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
    };
    const std::vector<Case> cases{
        {"no launcher configuration", [&] { fs::remove(project / "launcher.json"); },
         "has no launcher configuration at '" + (project / "launcher.json").string() + "'"},
        {"no game code", [&] { fs::remove_all(project / "src"); }, "has no game code folder at"},
        {"no first scene", [&] { fs::remove(project / Scene); },
         "has no first scene at '" + (project / Scene).string() + "' (boot setting selectedHotScene)"},
        {"no dynamic key", [&] { fs::remove(project / DynamicKey); },
         "has no dynamic key at '" + (project / DynamicKey).string() + "' (boot setting dynamicSecretKeyPath)"},
        {"no key configuration of the scheme", [&] { Replace(project / "launcher.json", "\"ChaCha20\"", "\"Aes\""); },
         "has no key configuration at '" + (project / "keys/AesConfig.asset.json").string() +
             "' (boot setting encryptionOption Aes)"},
        {"no signing key", [&] { fs::remove(project / "keys/Signing.pem"); }, "has no signing key at"},
        {"a signing key of another pair",
         [&] {
             fs::remove(project / "keys/Signing.pem");
             ASSERT_EQ(RunPack({"signing-keygen", "--private", (project / "keys/Signing.pem").string(), "--public",
                                (temp / "other.pub").string()})
                           .exitCode,
                       0);
         },
         "does not sign for the codeSigningPublicKey of launcher.json"},
        {"no entry class", [&] { Replace(project / "src/EntryPoint.lua", "---@class HotUpdate.Code.EntryPoint", ""); },
         "the game code has no entry class 'HotUpdate.Code.EntryPoint' (boot setting hotUpdateClassName"},
        {"no entry method",
         [&] { Replace(project / "src/EntryPoint.lua", "function EntryPoint.RunGame()", "function EntryPoint.Run()"); },
         "the entry class 'HotUpdate.Code.EntryPoint' has no public static method 'RunGame'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project);
        fs::remove_all(out);
        ASSERT_EQ(RunPack({"new", project.string()}).exitCode, 0);
        c.spoil();
        const auto built = Build();
        EXPECT_EQ(built.exitCode, 1) << built.output;
        EXPECT_THAT(built.output, HasSubstr(c.message));
        EXPECT_FALSE(fs::exists(out / "server")) << "nothing is built";
    }
}

TEST_F(GameProjectTest, AVersionThatIsNotANameIsRefusedBeforeItReachesTheGameCode) {
    for (const std::string version : {"1\"x", "2.0\nreturn", "..", "a/b"}) {
        const auto built = Build(version);
        EXPECT_EQ(built.exitCode, 1) << version << ": " << built.output;
        EXPECT_THAT(built.output, HasSubstr("is not letters, digits, '.', '_' and '-'")) << version;
        EXPECT_FALSE(fs::exists(out)) << version;
    }
}

}  // namespace
}  // namespace PackTest
