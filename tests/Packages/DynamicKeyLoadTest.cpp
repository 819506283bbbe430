// The dynamic key read from a package built by the package builder, through the built-in stages' text load.

#include <gmock/gmock.h>

#include "Platform/Shadrel/EncryptorSlots.h"
#include "tests/Support/LogCapture.h"
#include "Runtime/BootStages.h"
#include "Runtime/SecretKeys.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using Shadrel::EncryptionMachine;
using Shadrel::KeyScope;
namespace EncryptorSlots = Shadrel::EncryptorSlots;

class DynamicKeyLoadTest : public ManagerFixture {
protected:
    // The encryptor slots are reached through namespace functions and outlive a single test, so
    // they are emptied before and after each one. Otherwise a key left by another test could make
    // the check for an empty dynamic slot fail.
    void SetUp() override {
        ManagerFixture::SetUp();
        EncryptorSlots::Reset();
    }
    void TearDown() override { EncryptorSlots::Reset(); }

    // Runs frames (bundle reads run on workers) until the key setup has ended; rethrows its error.
    void SetUpDynamicSecret(std::map<std::string, std::string> files) {
        // The order matters: the source files are written first, the version is built from them,
        // and the package is opened on that build. The manifest has to be active before the key's
        // location can be looked up.
        WriteSource(temp / "source", files);
        BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
        const auto package = OpenOffline(scheme);
        Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
        auto setUp = Core::SecretKeys::SetUpDynamicSecret(*stages, package, KeyLocation);
        // The limit turns a setup that never ends into a failed assertion after 20 seconds instead
        // of a hanging test run.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!setUp.IsCompleted() && std::chrono::steady_clock::now() < limit) {
            driver.Step();
            if (!setUp.IsCompleted()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // On failure this returns from the helper, so Result is not asked of a task that is still
        // running.
        ASSERT_TRUE(setUp.IsCompleted());
        setUp.Result();
    }

    const Scheme scheme = MakeScheme("aes");
    const std::shared_ptr<Core::IBootStages> stages = Core::MakeBuiltInBootStages();
    Zeltra::LogCapture log;
};

TEST_F(DynamicKeyLoadTest, ThePackagesKeyGoesIntoTheDynamicSlot) {
    // Encrypted by a separate machine built from the same six bytes that are stored in the package
    // as "dynkey". Decrypting with the same second argument, 5, gives 77 back if the slot was
    // filled with that key.
    const auto protectedValue = EncryptionMachine(Bytes{'d', 'y', 'n', 'k', 'e', 'y'}).EncryptInt32(77, 5);
    auto files = GameFiles();
    files[KeyLocation] = "dynkey";
    SetUpDynamicSecret(files);
    // ElementsAre checks order and count: one message when the setup starts and one when it is
    // complete, with no other at Info level.
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), ::testing::ElementsAre("开始设置动态密钥", "设置动态密钥完成"));
    EXPECT_EQ(EncryptorSlots::Require(KeyScope::Dynamic)->DecryptInt32(protectedValue, 5), 77);
}

TEST_F(DynamicKeyLoadTest, APackageWithoutTheKeyRaisesAndInstallsNothing) {
    auto files = GameFiles();
    files.erase(KeyLocation);
    try {
        SetUpDynamicSecret(files);
        ADD_FAILURE() << "no error";
    } catch (const FileNotFoundException& error) {
        EXPECT_THAT(error.Message(),
                    ::testing::HasSubstr(std::string("has no dynamic key text asset at '") + KeyLocation + "'"));
    }
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), ::testing::ElementsAre("开始设置动态密钥"));
    EXPECT_EQ(EncryptorSlots::Get(KeyScope::Dynamic), nullptr);
}

}  // namespace
}  // namespace PackagesTest
