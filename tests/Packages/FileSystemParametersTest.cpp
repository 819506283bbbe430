// Named file system parameters: the values the launcher hands over are kept typed; anything else is refused.

#include <gmock/gmock.h>

#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

TEST(FileSystemParameters, KeepsTheLaunchersValuesTyped) {
    const auto scheme = MakeScheme("xor");
    // Checks the defaults before any parameter is added: no restore services, nothing cleared on
    // install, and no copying of the builtin manifest.
    auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(nullptr, scheme.decryption);
    EXPECT_EQ(cache.ManifestRestoreServices(), nullptr);
    EXPECT_EQ(cache.InstallClearMode(), InstallClearMode::ClearNothing);
    EXPECT_FALSE(cache.CopyBuiltinManifest());
    // The launcher's services come as pointers to non-const objects, the clear mode as its number.
    std::shared_ptr<IManifestRestoreServices> restore = std::make_shared<Core::Encrypt::Manifest::XorManifestRestore>(
        std::make_shared<Core::Encrypt::Config::XorConfig>());
    cache.AddParameter(FileSystemParameters::ManifestServices, restore);
    // The plain int 1 must be read back as ClearAllBundleFiles.
    cache.AddParameter(FileSystemParameters::InstallClearModeName, 1);
    cache.AddParameter(FileSystemParameters::CopyBuiltinPackageManifest, true);
    EXPECT_EQ(cache.ManifestRestoreServices(), restore);
    EXPECT_EQ(cache.InstallClearMode(), InstallClearMode::ClearAllBundleFiles);
    EXPECT_TRUE(cache.CopyBuiltinManifest());
}

TEST(FileSystemParameters, RefusesUnknownNamesAndValuesOfAnotherType) {
    struct Case {
        std::string name;
        std::any value;
        std::string message;
    };
    const std::vector<Case> cases{
        {"MANIFEST_SERVICE", true, "Unknown file system parameter \"MANIFEST_SERVICE\"."},
        {"MANIFEST_SERVICES", std::string("xor"),
         "The file system parameter \"MANIFEST_SERVICES\" must be a std::shared_ptr<const IManifestRestoreServices>."},
        {"INSTALL_CLEAR_MODE", 1.5, "The file system parameter \"INSTALL_CLEAR_MODE\" must be an InstallClearMode."},
        {"COPY_BUILDIN_PACKAGE_MANIFEST", 1,
         "The file system parameter \"COPY_BUILDIN_PACKAGE_MANIFEST\" must be a bool."},
    };
    for (const auto& c : cases) {
        auto parameters = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(nullptr);
        try {
            parameters->AddParameter(c.name, c.value);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const ArgumentException& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
        EXPECT_TRUE(parameters->parameters.empty());
    }
}

}  // namespace
}  // namespace PackagesTest
