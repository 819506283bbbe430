// kelvane-pack secret-keygen and protect through the real binary; the runtime reads what they write.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Shadrel/EncryptorSlots.h"
#include "Platform/Shadrel/ProtectedConstants.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::Shadrel::ConstantValue;
using Kelvane::Shadrel::EncryptionMachine;
using Kelvane::Shadrel::KeyScope;
namespace EncryptorSlots = Kelvane::Shadrel::EncryptorSlots;
namespace ProtectedConstants = Kelvane::Shadrel::ProtectedConstants;

Kelvane::Testing::ProgramResult RunPack(const std::vector<std::string>& arguments) {
    return Kelvane::Testing::RunProgram(KELVANE_PACK_PATH, arguments);
}

// Uses the file's raw bytes as the key, the same way for both scopes. The machine is const and
// shared because that is the form Install takes.
std::shared_ptr<const EncryptionMachine> MachineOf(const std::filesystem::path& keyFile) {
    return std::make_shared<const EncryptionMachine>(Zeltra::ReadAll(keyFile));
}

class PackProtectTest : public testing::Test {
protected:
    void SetUp() override {
        EncryptorSlots::Reset();
        // The stream is a temporary, closed at the end of this statement, so the list is
        // completely on disk before any child process opens it. It has one constant of each scope,
        // which lets the tests below withhold one key at a time.
        std::ofstream(constants) << R"([
          {"name": "StartingLives", "type": "int32", "value": 3, "scope": "static"},
          {"name": "WelcomeText", "type": "string", "value": "欢迎回来", "scope": "dynamic"}
        ])";
    }
    void TearDown() override { EncryptorSlots::Reset(); }

    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    Kelvane::Testing::TempDirectory dir{"kelvane-protect"};
    const std::filesystem::path staticKey = dir.path() / "StaticSecretKey.bytes";
    const std::filesystem::path dynamicKey = dir.path() / "DynamicSecretKey.bytes";
    const std::filesystem::path constants = dir.path() / "Constants.json";
    const std::filesystem::path output = dir.path() / "ProtectedConstants.json";
};

TEST_F(PackProtectTest, KeygenWritesTwoDifferentSecretKeysAndRefusesToReplaceThem) {
    const auto made = RunPack({"secret-keygen", "--static", staticKey, "--dynamic", dynamicKey});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(Zeltra::ReadAllText(staticKey).size(), 32u);
    EXPECT_EQ(Zeltra::ReadAllText(dynamicKey).size(), 32u);
    EXPECT_NE(Zeltra::ReadAllText(staticKey), Zeltra::ReadAllText(dynamicKey));
    struct stat info {};
    ASSERT_EQ(::stat(staticKey.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Kept so that the last check can show that the refused run left the key's bytes alone, not
    // just that it reported an error.
    const std::string before = Zeltra::ReadAllText(staticKey);
    const auto again = RunPack({"secret-keygen", "--static", staticKey, "--dynamic", dynamicKey});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("refusing to overwrite a key"), std::string::npos) << again.output;
    EXPECT_EQ(Zeltra::ReadAllText(staticKey), before);
}

TEST_F(PackProtectTest, ProtectedConstantsDecryptOnlyOnceBothKeysAreInstalled) {
    ASSERT_EQ(RunPack({"secret-keygen", "--static", staticKey, "--dynamic", dynamicKey}).exitCode, 0);
    const auto run = RunPack(
        {"protect", "--constants", constants, "--static-key", staticKey, "--dynamic-key", dynamicKey, "--out", output});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto file = ProtectedConstants::Read(Zeltra::ReadAllText(output), output.string());
    const auto& lives = *ProtectedConstants::Find(file, "StartingLives");
    const auto& welcome = *ProtectedConstants::Find(file, "WelcomeText");

    EXPECT_THROW((void)ProtectedConstants::Decrypt(lives), Kelvane::InvalidOperationException);
    EncryptorSlots::Install(KeyScope::Static, MachineOf(staticKey));
    EXPECT_EQ(ProtectedConstants::Decrypt(lives), ConstantValue(std::int32_t{3}));
    EXPECT_THROW((void)ProtectedConstants::Decrypt(welcome), Kelvane::InvalidOperationException);
    EncryptorSlots::Install(KeyScope::Dynamic, MachineOf(dynamicKey));
    EXPECT_EQ(ProtectedConstants::Decrypt(welcome), ConstantValue(std::string("欢迎回来")));
}

TEST_F(PackProtectTest, ProtectNeedsTheKeyOfEveryScopeItUses) {
    ASSERT_EQ(RunPack({"secret-keygen", "--static", staticKey, "--dynamic", dynamicKey}).exitCode, 0);
    // The static key alone would be enough for StartingLives, but WelcomeText is dynamic, so the
    // whole run fails and not even a partial file is left behind.
    const auto run = RunPack({"protect", "--constants", constants, "--static-key", staticKey, "--out", output});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("'WelcomeText' is a dynamic constant; give the dynamic key with --dynamic-key"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(output));

    // The output over a key would lose the key: refused before anything is written.
    const std::string key = Zeltra::ReadAllText(dynamicKey);
    // Here --out names the dynamic key file itself. Both keys are given, so the missing-key error
    // above can't be what stops this run.
    const auto overKey = RunPack({"protect", "--constants", constants, "--static-key", staticKey, "--dynamic-key",
                                  dynamicKey, "--out", dynamicKey});
    EXPECT_EQ(overKey.exitCode, 1) << overKey.output;
    EXPECT_EQ(Zeltra::ReadAllText(dynamicKey), key);
}

}  // namespace
