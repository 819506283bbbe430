// kelvane-pack's key files: secrets created 0600, modes kept on replace, planted links never followed, a key pair
// written all or nothing (also under kill -9), and temporaries of killed runs removed by the next run.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "PackFiles.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Encrypt/Schemes.h"
#include "tests/Support/KillDuringWork.h"
#include "tests/Support/TempDirectory.h"

namespace PackTest {
namespace {

using Kelvane::Testing::TempDirectory;

// Runs kelvane-pack commands in a temporary directory and checks the names, modes and contents of
// what they leave there. The fixture fixes the umask and prepares an input image, a key
// configuration and a private key; the tests add old outputs, links or temporaries, run a command
// through Run and inspect the directory. Tables of cases drive the checks of file modes and of
// stale temporaries. The last test starts the program with fork and exec, since it must kill it
// midway, and uses Run for the follow-up.
class PackFilesTest : public testing::Test {
protected:
    // Child processes inherit the umask, so it is pinned here: 0666 under 022 gives the 0644
    // expected of new files that hold no secret, whatever umask the tests were started with. 0600
    // loses nothing to it.
    void SetUp() override {
        previousUmask = ::umask(022);
        directory.Write("image.bin", "the game code");
        directory.Write("key.json",
                        Kelvane::Core::Encrypt::GenerateKeyConfiguration(*Kelvane::Core::Encrypt::FindScheme("aes")));
        directory.Write("key.pem", Kelvane::Core::CodeSignature::GenerateKeyPair().privateKeyPem);
    }
    // The umask belongs to the whole process and would otherwise carry over into later tests.
    void TearDown() override { ::umask(previousUmask); }

    // An argument starting with "@" names a file in the temporary directory, so "@p.pem" becomes
    // the path of p.pem there.
    Kelvane::Testing::ProgramResult Run(const std::vector<std::string>& arguments) const {
        return RunPack(InDirectory(directory.path(), arguments));
    }

    TempDirectory directory;
    mode_t previousUmask = 0;
};

struct ModeCase {
    const char* name;
    std::vector<std::pair<std::string, mode_t>> existing;  // files there before, with their modes
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, mode_t>> expected;  // files written, with their modes
};

class WrittenModes : public PackFilesTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(WrittenModes, SecretsAreOwnerOnlyAndReplacedFilesKeepTheirMode) {
    for (const auto& [name, mode] : GetParam().existing) {
        directory.Write(name, "old contents");
        // Set after the write, and not subject to the umask, so modes such as 0664 come out
        // exactly as listed.
        std::filesystem::permissions(directory / name, std::filesystem::perms(mode));
    }
    const auto result = Run(GetParam().arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const auto& [name, mode] : GetParam().expected) {
        EXPECT_TRUE(std::filesystem::is_regular_file(directory / name)) << name;
        // A command that left the old file alone would also keep its mode, so the contents must
        // have changed too.
        EXPECT_NE(Zeltra::ReadAllText(directory / name), "old contents") << name;
        EXPECT_EQ(ModeOf(directory / name), mode) << name << ": " << std::oct << ModeOf(directory / name);
    }
}

// An existing file's mode is kept, as with the 0400 private key and the 0664 signature, with one
// exception: a key configuration written over a 0644 file ends at 0600, since it holds a secret.
// New secrets get 0600, other new files 0644.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenModes,
    testing::Values(
        ModeCase{"NewKeyConfiguration", {}, {"keygen", "--scheme", "xor", "--out", "@new.json"}, {{"new.json", 0600}}},
        ModeCase{"KeyConfigurationOverASecret",
                 {{"old.json", 0600}},
                 {"keygen", "--scheme", "aes", "--out", "@old.json", "--force"},
                 {{"old.json", 0600}}},
        ModeCase{"KeyConfigurationOverAReadableFile",
                 {{"old.json", 0644}},
                 {"keygen", "--scheme", "aes", "--out", "@old.json", "--force"},
                 {{"old.json", 0600}}},
        ModeCase{"NewKeyPair",
                 {},
                 {"signing-keygen", "--private", "@p.pem", "--public", "@p.pub"},
                 {{"p.pem", 0600}, {"p.pub", 0644}}},
        ModeCase{"KeyPairOverAnOldPair",
                 {{"p.pem", 0400}, {"p.pub", 0640}},
                 {"signing-keygen", "--private", "@p.pem", "--public", "@p.pub", "--force"},
                 {{"p.pem", 0400}, {"p.pub", 0640}}},
        ModeCase{"EncryptInPlace",
                 {{"bundle.bin", 0640}},
                 {"encrypt", "--scheme", "aes", "--config", "@key.json", "@bundle.bin", "@bundle.bin"},
                 {{"bundle.bin", 0640}}},
        ModeCase{"EncryptToANewFile",
                 {},
                 {"encrypt", "--scheme", "aes", "--config", "@key.json", "@image.bin", "@out.bin"},
                 {{"out.bin", 0644}}},
        ModeCase{"SignatureOverAnOldOne",
                 {{"image.sig", 0664}},
                 {"sign", "--key", "@key.pem", "@image.bin", "--out", "@image.sig"},
                 {{"image.sig", 0664}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PackFilesTest, LinksPlantedBesideTheKeysAreNeverWrittenThrough) {
    const auto victim = directory.Write("victim", "another user's file");
    // These are names a temporary might be given. Opening one for plain writing would follow the
    // link and overwrite victim, so victim's unchanged text is the proof.
    for (const char* name : {"p.pem.tmp", "p.pub.tmp", "p.pem.tmp.1", "p.pub.tmp.1"})
        std::filesystem::create_symlink(victim, directory / name);
    std::filesystem::create_symlink(victim, directory / "p.pub");
    const auto result = Run({"signing-keygen", "--private", "@p.pem", "--public", "@p.pub"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Zeltra::ReadAllText(victim), "another user's file");
    EXPECT_FALSE(std::filesystem::is_symlink(directory / "p.pem"));
    EXPECT_FALSE(std::filesystem::is_symlink(directory / "p.pub")) << "a link at an output is replaced";
    EXPECT_EQ(ModeOf(directory / "p.pem"), 0600u);
    EXPECT_EQ(Kelvane::Core::CodeSignature::PublicKeyOf(Zeltra::ReadAllText(directory / "p.pem")) + "\n",
              Zeltra::ReadAllText(directory / "p.pub"));
}

TEST_F(PackFilesTest, AKeyPairThatCannotBeWrittenWholeLeavesNeitherKey) {
    const auto before = Names(directory.path());
    // The private path is writable and only the public one fails, because nodir does not exist.
    // Comparing the directory's names before and after shows that neither the private key nor a
    // temporary stayed.
    const auto failed = Run({"signing-keygen", "--private", "@b.pem", "--public", "@nodir/b.pub"});
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find("neither key was written"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find((directory / "nodir").string()), std::string::npos) << failed.output;
    EXPECT_EQ(Names(directory.path()), before);
    // Nothing is left that the next run would have to be forced over.
    const auto next = Run({"signing-keygen", "--private", "@b.pem", "--public", "@b.pub"});
    EXPECT_EQ(next.exitCode, 0) << next.output;
}

struct StaleCase {
    const char* name;
    std::vector<std::string> outputs;
    std::vector<std::string> arguments;
};

class StaleTemporaries : public PackFilesTest, public testing::WithParamInterface<StaleCase> {};

TEST_P(StaleTemporaries, TheNextRunRemovesThoseOfDeadProcessesOnly) {
    // The process id in a temporary's name decides its fate. The test's own id serves as the
    // living one, since the test is still running while the command works.
    const auto dead = std::to_string(Kelvane::Testing::DeadPid());
    const auto alive = std::to_string(::getpid());
    std::vector<std::string> stale, kept;
    for (const auto& output : GetParam().outputs) {
        // Names have the form output.tmp.pid.suffix, and both a long hex suffix and a plain number
        // must be recognised. With two outputs, the SigningKeygen case plants four stale files and
        // two that must stay.
        stale.push_back(output + ".tmp." + dead + ".3f2a9c0d11e4b785");
        stale.push_back(output + ".tmp." + dead + ".0");
        kept.push_back(output + ".tmp." + alive + ".1");
    }
    for (const auto& name : stale) directory.Write(name, std::string(4096, 'x'));
    for (const auto& name : kept) directory.Write(name, "in use");
    const auto result = Run(GetParam().arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(directory / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(directory / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StaleTemporaries,
    testing::Values(
        StaleCase{"Keygen", {"k.json"}, {"keygen", "--scheme", "chacha20", "--out", "@k.json"}},
        StaleCase{"SigningKeygen", {"p.pem", "p.pub"}, {"signing-keygen", "--private", "@p.pem", "--public", "@p.pub"}},
        StaleCase{"Sign", {"image.sig"}, {"sign", "--key", "@key.pem", "@image.bin", "--out", "@image.sig"}},
        StaleCase{
            "Encrypt", {"out.bin"}, {"encrypt", "--scheme", "aes", "--config", "@key.json", "@image.bin", "@out.bin"}},
        StaleCase{"AotList", {"aot.bytes"}, {"aot-list", "--out", "@aot.bytes", "a.dll.bytes"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PackFilesTest, AKillDuringForcedKeyPairWritesLeavesAMatchingPair) {
    const auto privateKey = directory / "publisher.pem", publicKey = directory / "publisher.pub";
    ASSERT_EQ(Run({"signing-keygen", "--private", "@publisher.pem", "--public", "@publisher.pub"}).exitCode, 0);
    std::mt19937 random(20261224);
    int killedMidway = 0;
    for (int round = 1; round <= 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::freopen("/dev/null", "w", stdout);
            ::execl(KELVANE_PACK_PATH, KELVANE_PACK_PATH, "signing-keygen", "--force", "--private", privateKey.c_str(),
                    "--public", publicKey.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A run takes a few milliseconds; kill it at a random point of it (or just after).
        ::usleep(std::uniform_int_distribution<unsigned>(0, 12000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting collects the child, so it no longer holds its process id when the next run
        // judges the temporaries it left.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended before the signal reports a normal exit and is not counted.
        if (WIFSIGNALED(status)) ++killedMidway;

        // The next run (refusing without --force) tidies up first.
        const auto next = Run({"signing-keygen", "--private", "@publisher.pem", "--public", "@publisher.pub"});
        // Refusal is expected because a pair is in place, so the keys compared below are not fresh
        // ones made by this run.
        EXPECT_EQ(next.exitCode, 1) << next.output;
        // Either the old pair or the new one will do; a private key from one with a public key
        // from the other will not.
        EXPECT_EQ(Kelvane::Core::CodeSignature::PublicKeyOf(Zeltra::ReadAllText(privateKey)) + "\n",
                  Zeltra::ReadAllText(publicKey))
            << "round " << round << ": the private and the public key do not match";
        EXPECT_EQ(ModeOf(privateKey), 0600u) << "round " << round;
        EXPECT_EQ(Names(directory.path()),
                  (std::vector<std::string>{"image.bin", "key.json", "key.pem", "publisher.pem", "publisher.pub"}))
            << "round " << round;
    }
    // If all 40 runs had finished first, the checks above would have said nothing about
    // interruption.
    EXPECT_GT(killedMidway, 0) << "no run was killed before it ended";
}

}  // namespace
}  // namespace PackTest
