// The code-protection keys: both static-key start-up hooks and the dynamic key stage of the start sequence.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Shadrel/EncryptorSlots.h"
#include "Platform/Shadrel/ProtectedConstants.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Runtime/SecretKeys.h"
#include "tests/Boot/BootFixture.h"
#include "tests/Support/TempDirectory.h"

namespace BootTest {
namespace {

using DialogTest::DialogButton;
using Kelvane::Shadrel::ConstantValue;
using Kelvane::Shadrel::KeyScope;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
namespace EncryptorSlots = Kelvane::Shadrel::EncryptorSlots;
namespace ProtectedConstants = Kelvane::Shadrel::ProtectedConstants;

// Checks key installation by its effect: a sample constant can be decrypted only once the key of
// its scope sits in the encryptor slots. Starting the driver on the boot scene covers the static
// key, and going on through the start dialog covers the dynamic one. The dynamic tests replace the
// scripted key stage with the real one and place the key file in the fake package. This location
// serves both as the package key and as the file's path below the sample package folder.
constexpr const char* DynamicKeyLocation = "Assets/HotUpdate/Shadrel/DynamicSecretKey.bytes";

// Without the environment variable the path is relative, so the tests must then run from the
// source root.
std::filesystem::path SampleGame() {
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "samples" / "game";
}

// The sample game's protected constant of that name, decrypted through the installed keys.
ConstantValue SampleConstant(const std::string& name) {
    // Read and decrypted anew on each call, so the result reflects the keys installed at that
    // moment.
    const auto path = SampleGame() / "ProtectedConstants.json";
    const auto constants = ProtectedConstants::Read(Zeltra::ReadAllText(path), path.string());
    // The lookup result is dereferenced directly, so the name must exist in the sample file.
    return ProtectedConstants::Decrypt(*ProtectedConstants::Find(constants, name));
}

// The encryptor slots are shared by the whole process. Clearing them before and after each test
// keeps a key from one test out of the next.
class KeySetupTest : public BootFixture {
protected:
    KeySetupTest() { EncryptorSlots::Reset(); }
    ~KeySetupTest() override { EncryptorSlots::Reset(); }

    // The package and the key path are read when the stage runs, not when it is scripted, so a
    // test may still change them after this call.
    void ScriptTheRealDynamicKeyStage() {
        stages->setUpDynamicSecret = [this] {
            return Kelvane::Core::SecretKeys::SetUpDynamicSecret(*stages, stages->packageManager.defaultPackage,
                                                                 Boot().dynamicSecretKeyPath);
        };
    }
    void PutTheDynamicKeyInThePackage() {
        stages->packageTexts[DynamicKeyLocation] = Zeltra::ReadAll(SampleGame() / "package" / DynamicKeyLocation);
    }
};

TEST_F(KeySetupTest, TheBuiltInStaticKeyIsInstalledAtStartUp) {
    driver.Start(Kelvane::App::BootScene::Name);
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error), IsEmpty());
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), testing::Contains("设置静态密钥完成"));
    EXPECT_EQ(SampleConstant("StartingLives"), ConstantValue(std::int32_t{3}));
    // "StartingLives" needs just the static key, while "WelcomeText" needs the dynamic one. The
    // throw shows that start-up alone leaves the dynamic slot unfilled.
    EXPECT_THROW((void)SampleConstant("WelcomeText"), Kelvane::InvalidOperationException) << "dynamic key installed";
}

// The two hooks report the missing resource in their own words and their order is not fixed. The
// completion message appears even though no key was installed, so the empty slot is the real
// proof.
TEST_F(KeySetupTest, NoStaticKeyResourceLogsBothErrorsAndTheCompletion) {
    const Kelvane::Testing::TempDirectory empty("kelvane-no-static-key");
    Zeltra::Resources::SetRoot(empty.path());
    driver.Start(Kelvane::App::BootScene::Name);
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error),
                UnorderedElementsAre("从 Resources/Shadrel/StaticSecretKey 加载静态密钥失败",
                                     "Failed to load static secret key from Resources/Shadrel/StaticSecretKey"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), testing::Contains("设置静态密钥完成"));
    EXPECT_EQ(EncryptorSlots::Get(KeyScope::Static), nullptr);
    // The resource root is shared state and must be put back for later tests. The checks above use
    // EXPECT, so a failed one still reaches this line.
    Zeltra::Resources::SetRoot(AppResources());
}

TEST_F(KeySetupTest, TheDynamicKeyFromThePackageIsInstalledBeforeTheGameCode) {
    ScriptTheRealDynamicKeyStage();
    PutTheDynamicKeyInThePackage();
    StartAndPress();
    EXPECT_EQ(stages->entryCalls, 1);
    const auto info = log.Texts(Zeltra::LogLevel::Info);
    const auto started = std::find(info.begin(), info.end(), "开始设置动态密钥");
    // Guards the search below, which begins at this entry: a completion message logged before the
    // start message does not count.
    ASSERT_NE(started, info.end());
    EXPECT_NE(std::find(started, info.end(), "设置动态密钥完成"), info.end());
    // A text and a floating-point constant show that the key works for more than one kind of
    // value.
    EXPECT_EQ(SampleConstant("WelcomeText"), ConstantValue(std::string("欢迎回来")));
    EXPECT_EQ(SampleConstant("ScoreMultiplier"), ConstantValue(1.5));
}

TEST_F(KeySetupTest, AMissingDynamicKeyFailsTheAttemptAndTheNextOneInstallsIt) {
    ScriptTheRealDynamicKeyStage();
    StartAndPress();
    EXPECT_EQ(stages->entryCalls, 0);
    EXPECT_EQ(EncryptorSlots::Get(KeyScope::Dynamic), nullptr);
    const auto errors = log.Texts(Zeltra::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_THAT(errors[0],
                StartsWith("初始化失败，异常: FileNotFoundException: The package 'main' has no dynamic key"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), testing::Not(testing::Contains("设置动态密钥完成")));

    PutTheDynamicKeyInThePackage();
    EXPECT_EQ(Answer(DialogButton::Ok),
              "错误 | 初始化过程中发生异常: The package 'main' has no dynamic key text asset at "
              "'Assets/HotUpdate/Shadrel/DynamicSecretKey.bytes' (the boot setting dynamicSecretKeyPath). | [OK] "
              "[Cancel]");
    EXPECT_EQ(stages->entryCalls, 1);
    EXPECT_EQ(SampleConstant("WelcomeText"), ConstantValue(std::string("欢迎回来")));
}

TEST_F(KeySetupTest, EachAttemptInstallsANewDynamicMachine) {
    ScriptTheRealDynamicKeyStage();
    PutTheDynamicKeyInThePackage();
    // Fills the slot beforehand, so that the comparison shows a replacement and not merely a first
    // installation.
    Kelvane::Core::SecretKeys::Install(KeyScope::Dynamic, Bytes("an earlier key"));
    const auto earlier = EncryptorSlots::Get(KeyScope::Dynamic);
    StartAndPress();
    EXPECT_NE(EncryptorSlots::Get(KeyScope::Dynamic), earlier);
}

}  // namespace
}  // namespace BootTest
