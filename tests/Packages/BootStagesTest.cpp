// The start sequence's built-in stages over the real package manager: the text asset seam.

#include <gmock/gmock.h>

#include "Runtime/BootStages.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

// Loads text assets through the boot stages from a package that has only its built-in copy. A
// version is built, the stages' own package manager is restarted, and the package is initialized
// and given its manifest before the first load. A present location gives its bytes, an absent one
// gives no value, and a bundle damaged on disk gives an exception.
class BootStagesTest : public ManagerFixture {};

TEST_F(BootStagesTest, PackageTextComesThroughTheManagerAndAbsentLocationsGiveNothing) {
    const auto scheme = MakeScheme("chacha20");
    WriteSource(temp / "source", GameFiles());
    const auto built = BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    auto stages = Core::MakeBuiltInBootStages();
    auto& packages = stages->PackageManager();
    packages.Shutdown();
    packages.Initialize();
    auto package = packages.CreatePackage("main");
    packages.SetDefaultPackage(package);
    auto builtin =
        FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption, BuiltinDirectory().string());
    builtin->AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
    Expect(package->InitializeAsync(OfflinePlayModeParameters{*builtin}), OperationStatus::Succeeded);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);

    const auto load = [&](const std::string& location) {
        auto task = stages->LoadPackageText(package, location);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!task.IsCompleted() && std::chrono::steady_clock::now() < limit) {
            driver.Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return task.Result();
    };
    const auto code = load(CodeLocation);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(TextOf(*code), "code v1");
    EXPECT_FALSE(load("Assets/HotUpdate/Compiled/Nothing.bytes").has_value());

    // A damaged built-in bundle is an error of the attempt, with the package's message.
    const auto& bundle = built.manifest.bundles[built.manifest.assets[0].bundle];
    auto bytes = ReadFile(BuiltinDirectory() / bundle.fileName);
    bytes[7] ^= 1;
    WriteFile(BuiltinDirectory() / bundle.fileName, bytes);
    packages.Shutdown();
    packages.Initialize();
    package = packages.CreatePackage("main");
    Expect(package->InitializeAsync(OfflinePlayModeParameters{*builtin}), OperationStatus::Succeeded);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    try {
        load(built.manifest.assets[0].location);
        ADD_FAILURE() << "a damaged bundle was loaded";
    } catch (const IOException& error) {
        EXPECT_THAT(error.Message(), HasSubstr("is damaged in the built-in copy"));
    }
    packages.Shutdown();
}

TEST(BuiltInBootStages, ThePackageManagerRoundsTheVersionTicksToTheStepAsked) {
    for (const auto step : {std::chrono::seconds(0), std::chrono::seconds(7), std::chrono::seconds(60)}) {
        const auto stages = Core::MakeBuiltInBootStages(step);
        const auto& manager = dynamic_cast<const ResourcePackageManager&>(stages->PackageManager());
        EXPECT_EQ(manager.Settings().versionFreshnessStep, step);
    }
    const auto defaults = Core::MakeBuiltInBootStages();
    EXPECT_EQ(dynamic_cast<const ResourcePackageManager&>(defaults->PackageManager()).Settings().versionFreshnessStep,
              std::chrono::seconds(60));
}

}  // namespace
}  // namespace PackagesTest
