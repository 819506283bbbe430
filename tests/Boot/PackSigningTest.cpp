// The publisher's side of the code check: kelvane-pack makes the key pair and the signature the launcher accepts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Runtime/CodeSignature.h"

namespace {

using Kelvane::Core::CodeSignature;

// Generates keys and a signature with the real pack tool, then checks them with the library's
// verifier, so both sides must agree on the file formats. Pack runs the tool and returns its exit
// status, and Read loads whole files as unchanged bytes. The steps build on each other: the keys
// sign the image, and the image, signature and public key are then verified together.
std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tool's output is discarded, so the exit status is all a test learns. An abnormal end gives
// -1, which counts as neither success nor a normal refusal code.
int Pack(const std::string& arguments) {
    const std::string command = std::string("'") + KELVANE_PACK + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PackSigning, KeygenAndSignProduceWhatTheLauncherVerifies) {
    const auto dir = std::filesystem::temp_directory_path() / ("kelvane-pack-signing-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto privateKey = dir / "publisher.pem";
    const auto publicKey = dir / "publisher.pub";
    const auto image = dir / "HotUpdate.Code.dll.bytes";
    const auto signature = dir / "HotUpdate.Code.dll.sig.bytes";
    std::ofstream(image, std::ios::binary) << "\x1bLuaT the game";

    ASSERT_EQ(Pack("signing-keygen --private '" + privateKey.string() + "' --public '" + publicKey.string() + "'"), 0);
    struct stat info {};
    ASSERT_EQ(::stat(privateKey.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U) << "only its owner may read the private key";
    EXPECT_NE(Pack("signing-keygen --private '" + privateKey.string() + "' --public '" + publicKey.string() + "'"), 0)
        << "an existing private key is not overwritten";

    ASSERT_EQ(
        Pack("sign --key '" + privateKey.string() + "' '" + image.string() + "' --out '" + signature.string() + "'"),
        0);
    const std::string imageBytes = Read(image);
    const std::string signatureBytes = Read(signature);
    const std::vector<std::uint8_t> data(imageBytes.begin(), imageBytes.end());
    const std::vector<std::uint8_t> sig(signatureBytes.begin(), signatureBytes.end());
    EXPECT_EQ(sig.size(), 64U);
    EXPECT_NO_THROW(CodeSignature::Verify(data, sig, Read(publicKey)));
    EXPECT_EQ(CodeSignature::PublicKeyOf(Read(privateKey)) + "\n", Read(publicKey));

    EXPECT_NE(Pack("sign --key '" + image.string() + "' '" + image.string() + "' --out '" + signature.string() + "'"),
              0)
        << "a file that is not a private key is refused";
    std::filesystem::remove_all(dir);
}

}  // namespace
