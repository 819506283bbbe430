#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "tests/EncryptPrimitives/Support.h"

namespace {

using namespace EncryptPrimitivesTest;
using Kelvane::Core::Encrypt::Shared::ChaCha20Util;

// OpenSSL's ChaCha20 with the block counter starting at 0 (its IV is the LE counter followed by the nonce).
Bytes OpenSslChaCha20(const Bytes& data, const Bytes& key, const Bytes& nonce) {
    Bytes iv(4, 0);
    iv.insert(iv.end(), nonce.begin(), nonce.end());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes output(data.size());
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_chacha20(), nullptr, key.data(), iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(context.get(), output.data(), &written, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(static_cast<std::size_t>(written), data.size());
    return output;
}

TEST(ChaCha20Util, KeystreamOfZeroKeyAndNonceIsRfc8439BlockVectorsOneAndTwo) {
    const Bytes zeros(32, 0);
    const Bytes stream = ChaCha20Util::ChaCha20Encrypt(Bytes(128, 0), zeros, Bytes(12, 0));
    const Bytes block0(stream.begin(), stream.begin() + 64);
    const Bytes block1(stream.begin() + 64, stream.end());
    EXPECT_EQ(ToHex(block0),
              "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
              "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
    EXPECT_EQ(ToHex(block1),
              "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
              "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f");
}

TEST(ChaCha20Util, SunscreenExampleMatchesRfc8439FromTheSecondBlock) {
    // The example starts at block counter 1, so it is the ciphertext after one leading block of 64 bytes.
    const std::string text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    Bytes plain(64, 0);
    plain.insert(plain.end(), text.begin(), text.end());
    const Bytes nonce = FromHex("000000000000004a00000000");
    const Bytes cipher = ChaCha20Util::ChaCha20Encrypt(plain, Sequence(32), nonce);
    EXPECT_EQ(ToHex(Bytes(cipher.begin() + 64, cipher.end())),
              "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
              "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
              "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
              "5af90bbf74a35be6b40b8eedf2785e42874d");
}

// Lengths around every boundary of the 8-block, 4-block and one-block paths, and 1 MiB.
class ChaCha20AgainstOpenSsl : public testing::TestWithParam<std::size_t> {};

TEST_P(ChaCha20AgainstOpenSsl, SameBytesAsOpenSslWithCounterZero) {
    const std::size_t length = GetParam();
    const Bytes data = Pseudorandom(length, static_cast<std::uint32_t>(length) + 1);
    const Bytes key = Pseudorandom(32, 7);
    const Bytes nonce = Pseudorandom(12, 8);
    const Bytes ours = ChaCha20Util::ChaCha20Encrypt(data, key, nonce);
    ASSERT_EQ(ours.size(), length);
    EXPECT_TRUE(ours == OpenSslChaCha20(data, key, nonce)) << "length " << length;
    EXPECT_TRUE(ChaCha20Util::ChaCha20Decrypt(ours, key, nonce) == data) << "length " << length;

    // Into a caller's buffer, and in place.
    Bytes into(length, 0xEE);
    ChaCha20Util::ChaCha20Encrypt(data, key, nonce, into);
    EXPECT_TRUE(into == ours) << "length " << length;
    ChaCha20Util::ChaCha20Decrypt(into, key, nonce, into);
    EXPECT_TRUE(into == data) << "length " << length;
}

TEST(ChaCha20Util, AnOutputBufferOfAnotherLengthIsRefused) {
    const Bytes data(10, 1);
    for (const std::size_t length : {std::size_t{9}, std::size_t{11}}) {
        Bytes output(length);
        const ExpectedArgumentError expected{
            "ArgumentException", "output",
            "The output buffer holds " + std::to_string(length) + " bytes; it must have the input's length, 10"};
        ExpectArgumentError([&] { ChaCha20Util::ChaCha20Encrypt(data, Bytes(32), Bytes(12), output); }, expected);
        ExpectArgumentError([&] { ChaCha20Util::ChaCha20Decrypt(data, Bytes(32), Bytes(12), output); }, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ChaCha20AgainstOpenSsl,
                         testing::Values(0, 1, 63, 64, 65, 127, 128, 255, 256, 257, 319, 320, 511, 512, 513, 767, 768,
                                         1023, 1024, 1025, 4096, 1048576, 1048576 + 448 + 17));

TEST(ChaCha20Util, Byte64IsCombinedWithTheFirstKeystreamByteOfBlockOne) {
    const Bytes key = Pseudorandom(32, 1);
    const Bytes nonce = Pseudorandom(12, 2);
    const Bytes stream = ChaCha20Util::ChaCha20Encrypt(Bytes(128, 0), key, nonce);
    Bytes data(65, 0);
    data[64] = 0xA5;
    const Bytes cipher = ChaCha20Util::ChaCha20Encrypt(data, key, nonce);
    EXPECT_EQ(cipher[64], static_cast<std::uint8_t>(stream[64] ^ 0xA5));
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.begin() + 64, stream.begin()));
}

TEST(ChaCha20Util, DecryptsAWholeFile) {
    TempDir dir;
    const Bytes plain = Pseudorandom(70000, 3);
    const Bytes key = Pseudorandom(32, 4);
    const Bytes nonce = Pseudorandom(12, 5);
    const auto file = dir.Write("bundle.bin", ChaCha20Util::ChaCha20Encrypt(plain, key, nonce));
    EXPECT_TRUE(ChaCha20Util::ChaCha20Decrypt(file, key, nonce) == plain);
    EXPECT_TRUE(ChaCha20Util::ChaCha20Decrypt(dir.Write("empty.bin", {}), key, nonce).empty());
}

}  // namespace
