// kelvane-pack refuses, before writing anything, outputs that name one file twice or that would overwrite one of
// the command's inputs, however the paths are spelled.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackFiles.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Encrypt/Schemes.h"
#include "tests/Support/TempDirectory.h"

namespace PackTest {
namespace {

// Runs the pack tool on command lines whose outputs collide with each other or with an input, and
// checks that it exits with 1, says why and leaves the directory as it was. Each table row becomes
// one test on a fresh directory of keys, an image and several kinds of links; "@" arguments become
// paths in it, and a snapshot taken before the run is compared with one taken after it. A last
// test covers the overlap that is allowed, where encrypt and decrypt write over their own input.
struct OverlapCase {
    const char* name;
    std::vector<std::string> arguments;  // "@name": a file of the test directory
    const char* expectedMessage;
};

class RefusedOverlap : public testing::TestWithParam<OverlapCase> {
protected:
    void SetUp() override {
        directory.Write("key.pem", Kelvane::Core::CodeSignature::GenerateKeyPair().privateKeyPem);
        directory.Write("image.bin", "the game code");
        directory.Write("key.json",
                        Kelvane::Core::Encrypt::GenerateKeyConfiguration(*Kelvane::Core::Encrypt::FindScheme("aes")));
        // Has to exist for "@sub/../c.pem" to resolve: the system looks up "sub" before it goes
        // back up through "..".
        std::filesystem::create_directory(directory / "sub");
        std::filesystem::create_symlink(directory / "image.bin", directory / "image-link");
        // The target is relative to the link's own folder, and c.pem does not exist yet. A check
        // that only compares existing files would miss that writing through this link creates the
        // other output.
        std::filesystem::create_symlink("c.pem", directory / "dangling.pem");
        // Both names lead to the same inode, so no rewriting of the paths can show that they are
        // one file; only its identity on disk can.
        std::filesystem::create_hard_link(directory / "key.pem", directory / "hard.pem");
    }

    Kelvane::Testing::TempDirectory directory;
};

TEST_P(RefusedOverlap, ExitsWithOneAndChangesNothing) {
    // Taken after SetUp, with contents, modes and link targets. A truncated image, a link replaced
    // by a file or a stray new file each make the two maps differ.
    const auto before = Snapshot(directory.path());
    const auto result = RunPack(InDirectory(directory.path(), GetParam().arguments));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(GetParam().expectedMessage), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("nothing was written"), std::string::npos) << result.output;
    EXPECT_EQ(Snapshot(directory.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOverlap,
    testing::Values(
        OverlapCase{
            "KeyPairInOneFile", {"signing-keygen", "--private", "@c.pem", "--public", "@c.pem"}, "are the same file"},
        OverlapCase{"KeyPairThroughDotDot",
                    {"signing-keygen", "--private", "@c.pem", "--public", "@sub/../c.pem"},
                    "are the same file"},
        OverlapCase{"KeyPairThroughADanglingLink",
                    {"signing-keygen", "--private", "@c.pem", "--public", "@dangling.pem"},
                    "are the same file"},
        OverlapCase{"KeyPairThroughAHardLink",
                    {"signing-keygen", "--force", "--private", "@key.pem", "--public", "@hard.pem"},
                    "are the same file"},
        OverlapCase{"SignatureOverTheImage",
                    {"sign", "--key", "@key.pem", "@image.bin", "--out", "@image.bin"},
                    "is the file to sign"},
        OverlapCase{"SignatureOverTheImageThroughALink",
                    {"sign", "--key", "@key.pem", "@image.bin", "--out", "@image-link"},
                    "is the file to sign"},
        OverlapCase{"SignatureOverTheImageThroughDotDot",
                    {"sign", "--key", "@key.pem", "@image.bin", "--out", "@sub/../image.bin"},
                    "is the file to sign"},
        OverlapCase{
            "SignatureOverTheKey", {"sign", "--key", "@key.pem", "@image.bin", "--out", "@hard.pem"}, "is --key"},
        OverlapCase{"EncryptOverTheKeyConfiguration",
                    {"encrypt", "--scheme", "aes", "--config", "@key.json", "@image.bin", "@key.json"},
                    "is the key configuration"},
        OverlapCase{"DecryptOverTheKeyConfiguration",
                    {"decrypt", "--scheme", "aes", "--config", "@key.json", "@image.bin", "@sub/../key.json"},
                    "is the key configuration"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(InPlace, EncryptAndDecryptMayRewriteTheirInputAndKeepItsMode) {
    Kelvane::Testing::TempDirectory directory;
    const auto file = directory.Write("bundle.bin", "bundle bytes that are encrypted in place");
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    directory.Write("key.json",
                    Kelvane::Core::Encrypt::GenerateKeyConfiguration(*Kelvane::Core::Encrypt::FindScheme("chacha20")));
    for (const char* command : {"encrypt", "decrypt"}) {
        const auto result = RunPack(InDirectory(directory.path(), {command, "--scheme", "chacha20", "--config",
                                                                   "@key.json", "@bundle.bin", "@bundle.bin"}));
        ASSERT_EQ(result.exitCode, 0) << command << ": " << result.output;
        EXPECT_EQ(ModeOf(file), 0640u) << command;
        EXPECT_EQ(Zeltra::ReadAllText(file) == "bundle bytes that are encrypted in place",
                  std::string(command) == "decrypt")
            << command;
    }
    EXPECT_EQ(Names(directory.path()), (std::vector<std::string>{"bundle.bin", "key.json"}));
}

}  // namespace
}  // namespace PackTest
