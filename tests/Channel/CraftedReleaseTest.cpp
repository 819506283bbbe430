// End to end: the sample game published with signed release records (samples/game/build), served by kelvane-cdn,
// and kelvane-launcher (headless, the sample's configuration naming its release key) started against releases an
// attacker holding the CDN could serve. Each is refused with its own message, the player is told in a sentence,
// the cache, the preferences and the trusted release stay as they were, and the recorded version still starts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Net/Sha256.h"
#include "tests/Channel/ReleaseRecords.h"
#include "tests/Launch/LaunchFixture.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/RunProgram.h"

namespace ChannelTest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<std::string> QuitAtOnce{"--press", "Canvas/Quit"};

// Every file of the data directory but the logs, by path, with the SHA-256 of its bytes: what a refused release
// must leave alone.
std::map<std::string, std::string> DeviceState(const fs::path& data) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".log") continue;
        files[entry.path().lexically_relative(data).string()] =
            Kelvane::Net::Sha256::Hex(Kelvane::Testing::ReadBytes(entry.path()));
    }
    return files;
}

std::int64_t SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class CraftedRelease : public LaunchTest::LaunchFixture {
public:
    fs::path PackageDir() const { return out / "server/StandaloneLinux64/main"; }
    std::string ReleaseKey() const {
        return Kelvane::Testing::ReadText(LaunchTest::SourceDir() / "samples/game/keys/Release.pem");
    }
    // A record of the sample's package naming the manifest file `manifest`, valid for a day.
    Release::ReleaseRecord RecordFor(const std::string& version, std::uint64_t sequence,
                                     const std::string& manifest) const {
        Release::ReleaseRecord record;
        record.packageName = "main";
        record.version = version;
        record.sequence = sequence;
        record.manifestSha256 = Kelvane::Net::Sha256::Hex(BytesOf(manifest));
        record.manifestSize = static_cast<std::int64_t>(manifest.size());
        record.expires = SecondsNow() + 24 * 3600;
        return record;
    }
    void Serve(const std::string& fileName, const std::string& bytes) const {
        std::ofstream(PackageDir() / fileName, std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_F(CraftedRelease, EachAttackIsRefusedAndTheRecordedVersionStillStarts) {
    BuildSample("1.0");
    const auto release1 = Kelvane::Testing::ReadText(PackageDir() / "main.release");
    BuildSample("2.0");
    const auto release2 = Kelvane::Testing::ReadText(PackageDir() / "main.release");
    const auto manifest2 = Kelvane::Testing::ReadText(PackageDir() / "main_2.0.manifest");
    ASSERT_THAT(release2, HasSubstr("\nsequence 2\n")) << "each build publishes the next sequence";
    LaunchTest::Cdn cdn(out / "server");
    const auto first = Launch(cdn.Url(), QuitAtOnce);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_THAT(first.output, HasSubstr("Canvas/Version: v0.1.0, game 2.0"));
    const auto trusted = DeviceState(data);
    ASSERT_THAT(Kelvane::Testing::ReadText(data / "Release/main.json"), HasSubstr("\"sequence\": 2"));

    const TestKey stranger;
    const auto key = ReleaseKey();
    auto otherPackage = RecordFor("2.0", 3, manifest2);
    otherPackage.packageName = "other";
    auto expired = RecordFor("2.0", 3, manifest2);
    expired.expires = SecondsNow() - 3600;
    auto alteredRelease = release2;
    alteredRelease.replace(alteredRelease.find("sequence 2"), 10, "sequence 9");
    auto otherHash = RecordFor("3.0", 3, manifest2);
    otherHash.manifestSha256 = std::string(64, '0');
    auto shorter = RecordFor("3.0", 3, manifest2);
    shorter.manifestSize -= 16;  // the server keeps sending: no more than the record's size is read
    const std::string refused = "[Bootstrap] Package 'main': the server's release record is refused: ";
    const std::string unverified = "The update server's release could not be verified";
    struct Attack {
        const char* name;
        std::function<void()> serve;
        std::string message;
        std::string sentence;
    };
    const std::vector<Attack> attacks{
        {"bad signature", [&] { Serve("main.release", alteredRelease); },
         refused + "its signature does not verify against key 59756e786cfe8596", unverified},
        {"unknown key id",
         [&] { Serve("main.release", SignedBy(RecordFor("2.0", 3, manifest2), stranger.pair.privateKeyPem)); },
         refused + "it is signed by key " + stranger.Id() + ", which this launcher does not trust", unverified},
        {"wrong package name", [&] { Serve("main.release", SignedBy(otherPackage, key)); },
         refused + "it is the release of package 'other'", unverified},
        {"lower sequence", [&] { Serve("main.release", release1); },
         refused + "its sequence 1 (version 1.0) is lower than 2 (version 2.0), the newest this device has trusted",
         "The update server offers an older release than this device has"},
        {"past expiry", [&] { Serve("main.release", SignedBy(expired, key)); }, refused + "it expired at ",
         "The update server's release is out of date"},
        {"manifest of another hash",
         [&] {
             Serve("main.release", SignedBy(otherHash, key));
             Serve("main_3.0.manifest", manifest2);
         },
         "[Bootstrap] Package 'main': the server's manifest of version '3.0' is not the one its release names",
         unverified},
        {"manifest of another size",
         [&] {
             Serve("main.release", SignedBy(shorter, key));
             Serve("main_3.0.manifest", manifest2);
         },
         "[Bootstrap] Package 'main': the server's manifest of version '3.0' is not the one its release names",
         unverified},
        {"truncated record", [&] { Serve("main.release", release2.substr(0, 120)); },
         refused + "it is not a sound release record: it is truncated", unverified},
        {"oversized record", [&] { Serve("main.release", release2 + std::string(5000, '\n')); },
         "larger than a release record can be (4096 bytes)", unverified},
        {"no record, as for an unsigned package", [&] { fs::remove(PackageDir() / "main.release"); },
         "a launcher with release keys takes no unsigned release", unverified},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        Serve("main.release", release2);
        fs::remove(PackageDir() / "main_3.0.manifest");
        attack.serve();
        const auto run = Launch(cdn.Url(), QuitAtOnce);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr(attack.message)) << run.output;
        EXPECT_THAT(run.output, HasSubstr("status: " + attack.sentence));
        EXPECT_THAT(run.output, HasSubstr("Canvas/Version: v0.1.0, game 2.0"));
        EXPECT_THAT(run.output, Not(HasSubstr("正在下载")));
        EXPECT_EQ(DeviceState(data), trusted) << "the cache, the preferences and the trusted release are unchanged";
    }

    // The publisher's next release is taken again.
    Serve("main.release", release2);
    fs::remove(PackageDir() / "main_3.0.manifest");
    BuildSample("3.0");
    const auto next = Launch(cdn.Url(), QuitAtOnce);
    EXPECT_THAT(next.output, HasSubstr("Canvas/Version: v0.1.0, game 3.0")) << next.output;
    EXPECT_THAT(Kelvane::Testing::ReadText(data / "Release/main.json"), HasSubstr("\"sequence\": 3"));
}

// Rotation through kelvane-pack and the launcher: the configuration trusts only the sample's release key; a release
// signed by it announces a new key, releases signed by the new key are then taken, and once a release of the new
// key revokes the old one, a record the old key signs is refused.
TEST_F(CraftedRelease, ARotatedKeyIsTakenOnceAnnouncedAndARevokedOneRefused) {
    BuildSample("1.0");
    LaunchTest::Cdn cdn(out / "server");
    ASSERT_EQ(Launch(cdn.Url(), QuitAtOnce).exitCode, 0);
    const auto oldKey = (LaunchTest::SourceDir() / "samples/game/keys/Release.pem").string();
    const auto newKey = (temp / "new.pem").string();
    const auto made = Kelvane::Testing::RunProgram(
        KELVANE_PACK, {"signing-keygen", "--release", "--private", newKey, "--public", (temp / "new.pub").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto newId = Release::KeyIdOf(Kelvane::Testing::ReadText(temp / "new.pub"));
    const auto oldId = Release::KeyIdOf(Kelvane::Core::CodeSignature::PublicKeyOf(ReleaseKey()));
    // Publishes the package source as built under `version`, signed as `signing` says.
    const auto publish = [&](const std::string& version, std::vector<std::string> signing) {
        std::vector<std::string> arguments{
            "build",     (out / "work/package").string(),
            "--out",     (out / "server").string(),
            "--version", version,
            "--scheme",  "chacha20",
            "--config",  (LaunchTest::SourceDir() / "samples/game/keys/ChaCha20Config.asset.json").string()};
        arguments.insert(arguments.end(), signing.begin(), signing.end());
        const auto built = Kelvane::Testing::RunProgram(KELVANE_PACK, arguments);
        ASSERT_EQ(built.exitCode, 0) << built.output;
    };
    const auto recorded = [&] { return Kelvane::Testing::ReadText(data / "PlayerPrefs.json"); };

    publish("2.0", {"--release-key", oldKey, "--announce-key", (temp / "new.pub").string()});
    auto run = Launch(cdn.Url(), QuitAtOnce);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(recorded(), HasSubstr("\"GAME_VERSION_main\": \"2.0\""));
    EXPECT_THAT(Kelvane::Testing::ReadText(data / "Release/main.json"), HasSubstr(newId));

    publish("3.0", {"--release-key", newKey, "--revoke-key", oldId});
    run = Launch(cdn.Url(), QuitAtOnce);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(recorded(), HasSubstr("\"GAME_VERSION_main\": \"3.0\"")) << run.output;

    publish("4.0", {"--release-key", oldKey});
    run = Launch(cdn.Url(), QuitAtOnce);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("it is signed by key " + oldId + ", which a later release revoked"));
    EXPECT_THAT(recorded(), HasSubstr("\"GAME_VERSION_main\": \"3.0\""));
}

}  // namespace
}  // namespace ChannelTest
