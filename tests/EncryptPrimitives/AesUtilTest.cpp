#include "Runtime/Encrypt/Shared/AesUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/EncryptPrimitives/Support.h"

namespace {

using namespace EncryptPrimitivesTest;
using Kelvane::Core::Encrypt::Shared::AesUtil;

class AesUtilTest : public testing::Test {
protected:
    const Bytes key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
    TempDir dir;

    // Runs the openssl command line on a file of the temp dir and returns the bytes it wrote.
    Bytes OpenSslCommand(const std::string& mode, const std::string& input) const {
        // -K and -iv pass the raw key and IV in hex, so openssl derives nothing from a password
        // and writes no salt header; its output is the bare ciphertext that AesEncrypt can be
        // compared with.
        const std::string command = "openssl enc -aes-256-cbc " + mode + " -K " + ToHex(key) + " -iv " + ToHex(iv) +
                                    " -in '" + (dir.Path() / input).string() + "' -out '" +
                                    (dir.Path() / "openssl.out").string() + "' 2>/dev/null";
        // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function
        // that returns a value.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return dir.Read("openssl.out");
    }
};

TEST_F(AesUtilTest, CiphertextLengthRoundsUpToTheNextBlockAndDecryptsBack) {
    // Padding adds 1 to 16 bytes, so the length is (n / 16 + 1) * 16: 15 gives 16, but 16 already
    // fills a block and gives 32, and empty input still gives one block.
    const std::vector<std::pair<std::size_t, std::size_t>> lengths = {{0, 16},  {1, 16},  {15, 16}, {16, 32},
                                                                      {17, 32}, {31, 32}, {32, 48}};
    for (const auto& [plainLength, cipherLength] : lengths) {
        SCOPED_TRACE(plainLength);
        const Bytes plain = Pseudorandom(plainLength, static_cast<std::uint32_t>(plainLength));
        const Bytes cipher = AesUtil::AesEncrypt(plain, key, iv);
        EXPECT_EQ(cipher.size(), cipherLength);
        EXPECT_TRUE(AesUtil::AesDecrypt(cipher, key, iv) == plain);

        // Into a caller's buffer of exactly the ciphertext's length: the bytes after the plain text stay.
        Bytes into(cipher.size(), 0xEE);
        // The returned count is the plain length without padding. It must be right before the
        // iterators below are built from it.
        ASSERT_EQ(AesUtil::AesDecrypt(cipher, key, iv, into), plainLength);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), into.begin()));
        EXPECT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(plainLength), into.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST_F(AesUtilTest, DecryptingIntoABufferShorterThanTheCiphertextIsRefused) {
    const Bytes cipher = AesUtil::AesEncrypt(Pseudorandom(40, 3), key, iv);
    Bytes plain(cipher.size() - 1);
    ExpectArgumentError(
        [&] { AesUtil::AesDecrypt(cipher, key, iv, plain); },
        {"ArgumentException", "plain", "The plain-text buffer holds 47 bytes; decrypting 48 bytes needs at least 48"});
}

TEST_F(AesUtilTest, SameCiphertextAsTheOpenSslCommandLineAndDecryptsItsFiles) {
    // Sizes below, at and across the file variant's 64 KiB read chunks.
    for (const std::size_t length : {std::size_t{0}, std::size_t{100}, std::size_t{65536}, std::size_t{200003}}) {
        SCOPED_TRACE(length);
        const Bytes plain = Pseudorandom(length, 11);
        dir.Write("plain.bin", plain);
        const Bytes fromCommand = OpenSslCommand("-e", "plain.bin");
        EXPECT_TRUE(AesUtil::AesEncrypt(plain, key, iv) == fromCommand);

        const auto encryptedFile = dir.Write("bundle.aes", fromCommand);
        EXPECT_TRUE(AesUtil::AesDecrypt(fromCommand, key, iv) == plain);
        EXPECT_TRUE(AesUtil::AesDecrypt(encryptedFile, key, iv) == plain);
    }
}

TEST_F(AesUtilTest, TheOpenSslCommandLineDecryptsOurFiles) {
    const Bytes plain = Pseudorandom(5000, 12);
    dir.Write("ours.aes", AesUtil::AesEncrypt(plain, key, iv));
    EXPECT_TRUE(OpenSslCommand("-d", "ours.aes") == plain);
}

TEST_F(AesUtilTest, CiphertextWhosePaddingDoesNotCheckOutRaisesAndReturnsNothing) {
    const Bytes plain = Pseudorandom(1000, 13);
    const Bytes cipher = AesUtil::AesEncrypt(plain, key, iv);
    Bytes wrongKey = key;
    wrongKey[0] ^= 0x01;
    Bytes corruptedEnd = cipher;
    // 1000 bytes pad to 1008 with eight bytes of 0x08. Index 988 is byte 12 of the block before
    // the last, and CBC XORs it into byte 1004 of the plain text, turning 0x08 into 0x48. The
    // final byte still says 8, so only a check of all the padding bytes catches this.
    corruptedEnd[corruptedEnd.size() - 20] ^= 0x40;  // changes the padding byte of the last block
    const std::vector<std::pair<std::string, std::pair<Bytes, Bytes>>> cases = {
        {"wrong key", {cipher, wrongKey}},
        {"corrupted end", {corruptedEnd, key}},
        {"truncated by one byte", {Bytes(cipher.begin(), cipher.end() - 1), key}},
        {"truncated by one block", {Bytes(cipher.begin(), cipher.end() - 16), key}},
        {"not a whole block", {Bytes(cipher.begin(), cipher.begin() + 20), key}},
        {"empty", {Bytes(), key}},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        const auto& [data, decryptKey] = input;
        EXPECT_THROW(AesUtil::AesDecrypt(data, decryptKey, iv), Kelvane::CryptographicException);
        // Into a caller's buffer: no decrypted byte is left behind.
        Bytes into(data.size(), 0xEE);
        EXPECT_THROW(AesUtil::AesDecrypt(data, decryptKey, iv, into), Kelvane::CryptographicException);
        EXPECT_TRUE(std::all_of(into.begin(), into.end(), [](std::uint8_t b) { return b == 0 || b == 0xEE; }));
        const auto file = dir.Write("broken.aes", data);
        EXPECT_THROW(AesUtil::AesDecrypt(file, decryptKey, iv), Kelvane::CryptographicException);
    }
}

TEST_F(AesUtilTest, WrongIvOnlyChangesTheFirstBlock) {
    const Bytes plain = Pseudorandom(64, 14);
    Bytes wrongIv = iv;
    // CBC XORs the IV into the first block only; later blocks use the preceding ciphertext. The
    // padding sits in the fifth block, so decryption succeeds despite the wrong IV.
    wrongIv[3] ^= 0xFF;
    const Bytes decrypted = AesUtil::AesDecrypt(AesUtil::AesEncrypt(plain, key, iv), key, wrongIv);
    ASSERT_EQ(decrypted.size(), plain.size());
    EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + 16, decrypted.begin()));
    EXPECT_TRUE(std::equal(plain.begin() + 16, plain.end(), decrypted.begin() + 16));
}

}  // namespace
