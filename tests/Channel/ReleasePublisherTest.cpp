// The publisher's side: kelvane-pack build signs a release record by default (or refuses without a key unless told
// --unsigned), each build takes the next sequence, and a device's trusted release survives a restart as written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Net/Sha256.h"
#include "Runtime/Release/ReleaseCheck.h"
#include "Runtime/Release/ReleaseStateFile.h"
#include "Tools/Publish/PackageBuilder.h"
#include "Tools/Publish/ReleasePublisher.h"
#include "tests/Channel/ReleaseRecords.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace ChannelTest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Publishing : public ::testing::Test {
public:
    Publishing() { temp.Write("source/Assets/Text/Hello.txt", "hello"); }

    Kelvane::Testing::ProgramResult Pack(std::vector<std::string> arguments) const {
        return Kelvane::Testing::RunProgram(KELVANE_PACK, arguments);
    }
    std::vector<std::string> Build(const std::string& version) const {
        return {"build",      (temp / "source").string(),
                "--out",      (temp / "server").string(),
                "--version",  version,
                "--platform", "Android"};
    }
    fs::path PackageDir() const { return temp / "server/Android/main"; }

    Kelvane::Testing::TempDirectory temp{"kelvane-publish"};
    TestKey key;
};

TEST_F(Publishing, BuildSignsARecordOfTheNextSequenceThatTheLauncherVerifies) {
    const auto pem = temp.Write("release.pem", key.pair.privateKeyPem);
    for (const std::string version : {"1.0", "1.1"}) {
        auto arguments = Build(version);
        arguments.insert(arguments.end(), {"--release-key", pem.string(), "--expires-in", "2"});
        const auto built = Pack(arguments);
        ASSERT_EQ(built.exitCode, 0) << built.output;
        EXPECT_THAT(built.output, HasSubstr("release record: sequence " + std::string(version == "1.0" ? "1" : "2") +
                                            ", signed by key " + key.Id()));
    }
    const auto bytes = Kelvane::Testing::ReadBytes(PackageDir() / "main.release");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const auto record = Release::CheckRelease(
        {.bytes = bytes, .packageName = "main", .configuredKeys = {key.Trusted()}, .state = {}, .now = now});
    EXPECT_EQ(record.version, "1.1");
    EXPECT_EQ(record.sequence, 2U);
    EXPECT_NEAR(static_cast<double>(record.expires - now), 2 * 24 * 3600, 60);
    const auto manifest = Kelvane::Testing::ReadBytes(PackageDir() / "main_1.1.manifest");
    EXPECT_EQ(record.manifestSha256, Kelvane::Net::Sha256::Hex(manifest));
    EXPECT_EQ(record.manifestSize, static_cast<std::int64_t>(manifest.size()));
}

TEST_F(Publishing, BuildRefusesWithoutAKeyOrWithASequenceNotAboveThePublishedOne) {
    const auto pem = temp.Write("release.pem", key.pair.privateKeyPem);
    auto first = Build("1.0");
    first.insert(first.end(), {"--release-key", pem.string(), "--sequence", "7"});
    ASSERT_EQ(Pack(first).exitCode, 0);
    struct Case {
        const char* name;
        std::vector<std::string> more;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"no key, not --unsigned", {}, "give --release-key PEM"},
        {"both", {"--release-key", pem.string(), "--unsigned"}, "give --release-key PEM"},
        {"a lower sequence",
         {"--release-key", pem.string(), "--sequence", "6"},
         "the release sequence 6 is not above 7, the one published"},
        {"not a key",
         {"--release-key", (temp / "source/Assets/Text/Hello.txt").string()},
         "cannot sign the release record: The private key is not an Ed25519 private key"},
        {"no lifetime", {"--release-key", pem.string(), "--expires-in", "0"}, "--expires-in takes a number of days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto arguments = Build("2.0");
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const auto result = Pack(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr(c.refusal));
        EXPECT_FALSE(fs::exists(PackageDir() / "main_2.0.manifest")) << "nothing written";
        EXPECT_EQ(Kelvane::Testing::ReadText(PackageDir() / "main.version"), "1.0");
    }
    auto unsignedBuild = Build("2.0");
    unsignedBuild.push_back("--unsigned");
    ASSERT_EQ(Pack(unsignedBuild).exitCode, 0);
    EXPECT_THAT(Kelvane::Testing::ReadText(PackageDir() / "main.release"), HasSubstr("\nsequence 7\n"))
        << "an unsigned build leaves the published record as it was";
}

TEST(ReleaseStateFileTest, KeepsWhatWasTrustedAndRefusesADamagedFile) {
    Kelvane::Testing::TempDirectory temp{"kelvane-release-state"};
    const auto file = Release::ReleaseStateFile::PathFor(temp.path(), "main");
    EXPECT_EQ(Release::ReleaseStateFile::Read(file), Release::TrustState{}) << "nothing trusted yet";
    const TestKey announced;
    const Release::TrustState state{
        .sequence = 12, .version = "3.1", .announcedKeys = {announced.Trusted()}, .revokedKeys = {"0123456789abcdef"}};
    Release::ReleaseStateFile::Write(file, state);
    EXPECT_EQ(file, temp / "Release" / "main.json");
    EXPECT_EQ(Release::ReleaseStateFile::Read(file), state);

    temp.Write("Release/main.json", "{\"sequence\": \"twelve\"}");
    try {
        Release::ReleaseStateFile::Read(file);
        ADD_FAILURE() << "a damaged file was read as a state";
    } catch (const Kelvane::InvalidOperationException& e) {
        EXPECT_THAT(e.Message(), HasSubstr("is damaged"));
        EXPECT_THAT(e.Message(), HasSubstr("the launcher will not forget the newest release it trusted"));
    }
}

}  // namespace
}  // namespace ChannelTest
