// The argument checks AES and ChaCha20 share, one table over both ciphers: absent key material, key material of
// the wrong size (checked first, in order, with exact messages), absent data, and a missing file.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/Encrypt/Shared/AesUtil.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"
#include "tests/EncryptPrimitives/Support.h"

namespace {

using namespace EncryptPrimitivesTest;
using Kelvane::Core::Encrypt::Shared::AesUtil;
using Kelvane::Core::Encrypt::Shared::ChaCha20Util;
using Kelvane::Core::Encrypt::Shared::NullableBytes;

// Lets one test body drive both ciphers: what differs between them is data, and the calls are
// plain function pointers. Aggregate initialisation fills the fields by position, so a field added
// or moved here has to be added or moved in both constants below.
struct Cipher {
    const char* name;
    std::size_t keyLength;
    std::size_t ivLength;
    const char* ivParam;  // the second argument's name: "iv" or "nonce"
    // The messages; {} is the length given.
    const char* nullKey;
    const char* nullIv;
    const char* badKey;
    const char* badIv;
    Bytes (*encrypt)(NullableBytes data, NullableBytes key, NullableBytes iv);
    Bytes (*decrypt)(NullableBytes data, NullableBytes key, NullableBytes iv);
    void (*decryptInto)(NullableBytes data, NullableBytes key, NullableBytes iv, std::span<std::uint8_t> output);
    Bytes (*decryptFile)(const std::filesystem::path& file, NullableBytes key, NullableBytes iv);
};

const Cipher Aes{
    "Aes",
    32,
    16,
    "iv",
    "AES key cannot be null",
    "AES IV cannot be null",
    "AES-256 requires a 32-byte key, got {} bytes",
    "AES CBC requires a 16-byte IV, got {} bytes",
    [](NullableBytes d, NullableBytes k, NullableBytes i) { return AesUtil::AesEncrypt(d, k, i); },
    [](NullableBytes d, NullableBytes k, NullableBytes i) { return AesUtil::AesDecrypt(d, k, i); },
    [](NullableBytes d, NullableBytes k, NullableBytes i, std::span<std::uint8_t> o) {
        AesUtil::AesDecrypt(d, k, i, o);
    },
    [](const std::filesystem::path& f, NullableBytes k, NullableBytes i) { return AesUtil::AesDecrypt(f, k, i); }};

const Cipher ChaCha20{
    "ChaCha20",
    32,
    12,
    "nonce",
    "ChaCha20 key cannot be null",
    "ChaCha20 nonce cannot be null",
    "ChaCha20 requires a 32-byte key, got {} bytes",
    "ChaCha20 requires a 12-byte nonce, got {} bytes",
    [](NullableBytes d, NullableBytes k, NullableBytes n) { return ChaCha20Util::ChaCha20Encrypt(d, k, n); },
    [](NullableBytes d, NullableBytes k, NullableBytes n) { return ChaCha20Util::ChaCha20Decrypt(d, k, n); },
    [](NullableBytes d, NullableBytes k, NullableBytes n, std::span<std::uint8_t> o) {
        ChaCha20Util::ChaCha20Decrypt(d, k, n, o);
    },
    [](const std::filesystem::path& f, NullableBytes k, NullableBytes n) {
        return ChaCha20Util::ChaCha20Decrypt(f, k, n);
    }};

// A length of the table: absent, a number of bytes, or the cipher's own valid length.
constexpr std::size_t Valid = std::numeric_limits<std::size_t>::max();
using Length = std::optional<std::size_t>;

// Listed in the order the checks run: both arguments are tested for absence before either is
// tested for size, and the key comes before the IV in each pair.
enum class Refusal { NullKey, NullIv, BadKey, BadIv };

struct ValidationRow {
    Length key;
    Length iv;
    Refusal refusal;
};

// Swaps the Valid marker for the cipher's own length and leaves other lengths alone: Valid becomes
// 12 for a ChaCha20 nonce, while 8 stays 8. An empty optional compares unequal to Valid, so an
// absent argument passes through and stays absent.
std::optional<Bytes> MaterialOf(Length length, std::size_t valid) {
    return Material(length == Valid ? Length(valid) : length);
}

// Builds the error a row must raise. The lengths matter for the two size refusals alone: a 24-byte
// AES key gives "AES-256 requires a 32-byte key, got 24 bytes". BadIv leaves the switch for the
// final return, so the function ends in a return on every path.
ExpectedArgumentError Expected(const Cipher& cipher, const ValidationRow& row, std::size_t keyBytes,
                               std::size_t ivBytes) {
    switch (row.refusal) {
        case Refusal::NullKey: return {"ArgumentNullException", "key", cipher.nullKey};
        case Refusal::NullIv: return {"ArgumentNullException", cipher.ivParam, cipher.nullIv};
        // fmt::runtime is needed because the pattern comes from the table, and fmt otherwise wants
        // a format string it can check at compile time.
        case Refusal::BadKey: return {"ArgumentException", "key", fmt::format(fmt::runtime(cipher.badKey), keyBytes)};
        case Refusal::BadIv: break;
    }
    return {"ArgumentException", cipher.ivParam, fmt::format(fmt::runtime(cipher.badIv), ivBytes)};
}

// The index runs over the whole product of 2 ciphers and 11 rows, 0 to 21, so the names stay
// unique as googletest requires.
std::string RowName(const testing::TestParamInfo<std::tuple<Cipher, ValidationRow>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::to_string(info.index);
}

class CipherValidation : public testing::TestWithParam<std::tuple<Cipher, ValidationRow>> {};

// Makes six calls per row and expects the same error from each. Absent data, the missing file and
// the short output are added so that a key or IV check made too late would show up as a different
// error.
TEST_P(CipherValidation, RunsFirstInOrderWithExactMessages) {
    const Cipher& cipher = std::get<0>(GetParam());
    const ValidationRow& row = std::get<1>(GetParam());
    const auto key = MaterialOf(row.key, cipher.keyLength);
    const auto iv = MaterialOf(row.iv, cipher.ivLength);
    const auto expected = Expected(cipher, row, key ? key->size() : 0, iv ? iv->size() : 0);
    TempDir dir;
    const auto missingFile = dir.Path() / "missing.bin";  // validation comes before the file is touched
    const Bytes data(32, 1);
    // Too small for what 32 bytes of data decrypt to, so the key and IV checks have to come before
    // any look at the output size.
    Bytes tooShort(1);
    ExpectArgumentError([&] { cipher.encrypt(data, View(key), View(iv)); }, expected);
    ExpectArgumentError([&] { cipher.encrypt(std::nullopt, View(key), View(iv)); }, expected);
    ExpectArgumentError([&] { cipher.decrypt(data, View(key), View(iv)); }, expected);
    ExpectArgumentError([&] { cipher.decrypt(std::nullopt, View(key), View(iv)); }, expected);
    ExpectArgumentError([&] { cipher.decryptFile(missingFile, View(key), View(iv)); }, expected);
    ExpectArgumentError([&] { cipher.decryptInto(data, View(key), View(iv), tooShort); }, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CipherValidation,
    testing::Combine(testing::Values(Aes, ChaCha20),
                     testing::Values(ValidationRow{std::nullopt, Valid, Refusal::NullKey},
                                     ValidationRow{std::nullopt, std::nullopt, Refusal::NullKey},
                                     ValidationRow{16, std::nullopt, Refusal::NullIv},
                                     ValidationRow{Valid, std::nullopt, Refusal::NullIv},
                                     ValidationRow{16, Valid, Refusal::BadKey}, ValidationRow{0, 8, Refusal::BadKey},
                                     ValidationRow{24, Valid, Refusal::BadKey}, ValidationRow{33, 8, Refusal::BadKey},
                                     ValidationRow{Valid, 8, Refusal::BadIv}, ValidationRow{Valid, 0, Refusal::BadIv},
                                     ValidationRow{Valid, 32, Refusal::BadIv})),
    RowName);

class CipherInput : public testing::TestWithParam<Cipher> {};

// The argument name depends on the direction: encryption reports "data", both forms of decryption
// report "encryptedData".
TEST_P(CipherInput, AbsentDataIsRefusedByName) {
    const auto& cipher = GetParam();
    const Bytes key(cipher.keyLength, 1), iv(cipher.ivLength, 2);
    ExpectArgumentError([&] { cipher.encrypt(std::nullopt, key, iv); },
                        {"ArgumentNullException", "data", "data cannot be null"});
    ExpectArgumentError([&] { cipher.decrypt(std::nullopt, key, iv); },
                        {"ArgumentNullException", "encryptedData", "encryptedData cannot be null"});
    Bytes output(16);
    ExpectArgumentError([&] { cipher.decryptInto(std::nullopt, key, iv, output); },
                        {"ArgumentNullException", "encryptedData", "encryptedData cannot be null"});
}

// An exception of another type is not caught here and fails the test through googletest. The path
// must appear in the message, so that the error tells which file was wanted.
TEST_P(CipherInput, AMissingFileRaisesFileNotFoundNamingIt) {
    const auto& cipher = GetParam();
    TempDir dir;
    const auto missing = dir.Path() / "missing.bin";
    try {
        cipher.decryptFile(missing, Bytes(cipher.keyLength), Bytes(cipher.ivLength));
        FAIL() << "no error";
    } catch (const Kelvane::FileNotFoundException& error) {
        EXPECT_NE(error.Message().find(missing.string()), std::string::npos) << error.Message();
    }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherInput, testing::Values(Aes, ChaCha20),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
