// A start reads the manifest of the version it ran last ahead of its version request (ReadManifestAhead): the next
// manifest update of that version takes what was read, a pin is checked against the file read, and an update of
// another version (or a version the device lacks) reads as it would have without it.

#include <gmock/gmock.h>

#include "Platform/Net/Sha256.h"
#include "Platform/Packages/PackageFileNames.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

enum class Pin { None, Right, Wrong };

struct ReadAheadCase {
    const char* name;
    const char* readAhead;  // the version read ahead; empty: none
    const char* update;     // the version updated to
    Pin pin;
    OperationStatus status;
    int manifestFetches;    // manifests asked of the server
    const char* errorPart;  // for a failure
};

class ManifestReadAheadTest : public ManagerFixture {};

TEST_F(ManifestReadAheadTest, TheUpdateOfTheVersionReadAheadTakesItAndAnyOtherReadsAsBefore) {
    const auto scheme = MakeScheme("chacha20");
    WriteSource(temp / "v1", GameFiles("code v1"));
    WriteSource(temp / "v2", GameFiles("code v2"));
    BuildVersion(temp / "v1", temp / "server", "1.0", scheme);
    BuildVersion(temp / "v2", temp / "server", "2.0", scheme);
    const auto source = std::make_shared<LocalFileSource>(ServerDirectory());
    NewRun(source);
    Expect(OpenOnline(scheme, false)->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    const auto cached = ReadFile(CacheDirectory() / PackageFileNames::ManifestFileName("main", "1.0"));
    const ManifestPin right{.sha256 = Net::Sha256::Hex(cached), .size = static_cast<std::int64_t>(cached.size())};

    const std::vector<ReadAheadCase> cases{
        {"the version read ahead", "1.0", "1.0", Pin::None, OperationStatus::Succeeded, 0, ""},
        {"the version read ahead, pinned", "1.0", "1.0", Pin::Right, OperationStatus::Succeeded, 0, ""},
        {"the version read ahead, another pin", "1.0", "1.0", Pin::Wrong, OperationStatus::Failed, 0,
         "is not the one its release names"},
        {"nothing read ahead, another pin", "", "1.0", Pin::Wrong, OperationStatus::Failed, 0,
         "is not the one its release names"},
        {"a version the device lacks read ahead", "9.9", "1.0", Pin::None, OperationStatus::Succeeded, 0, ""},
        {"not a version read ahead", "../1.0", "1.0", Pin::None, OperationStatus::Succeeded, 0, ""},
        {"another version than the one read ahead", "1.0", "2.0", Pin::None, OperationStatus::Succeeded, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewRun(source);
        const auto package = OpenOnline(scheme, false);
        package->ReadManifestAhead(c.readAhead);
        source->fetches = 0;
        ManifestPin pin = right;
        if (c.pin == Pin::Wrong) pin.sha256.assign(64, '0');
        const auto update = c.pin == Pin::None ? package->UpdatePackageManifestAsync(c.update, 60)
                                               : package->UpdatePinnedManifestAsync(c.update, 60, pin);
        Expect(update, c.status);
        EXPECT_EQ(source->fetches.load(), c.manifestFetches);
        if (c.status == OperationStatus::Succeeded) {
            EXPECT_EQ(package->GetPackageVersion(), c.update);
        } else {
            EXPECT_THAT(update->Error(), HasSubstr(c.errorPart));
            EXPECT_EQ(package->GetPackageVersion(), "");
        }
        EXPECT_EQ(ReadFile(CacheDirectory() / PackageFileNames::ManifestFileName("main", "1.0")), cached)
            << "the cached manifest changed";
    }
}

}  // namespace
}  // namespace PackagesTest
