#include "Platform/Shadrel/EncryptionMachine.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "Platform/Errors/Exceptions.h"
#include "tests/Shadrel/Hex.h"

namespace {

using namespace ShadrelTest;
using Kelvane::CryptographicException;
using Kelvane::Shadrel::EncryptionMachine;

const Bytes Key = BytesOf("a development key of no particular length");
constexpr std::uint64_t Salt = 0x0123456789abcdefULL;

// The documented construction, computed with OpenSSL's other HKDF interface and the bare cipher: the working
// key is HKDF-SHA256(key, "Kelvane code protection", "value cipher 1"), the nonce is the kind, three zero bytes
// and the salt (little-endian), and the protected value is ChaCha20 of eight zero bytes followed by the value.
Bytes Reference(const Bytes& key, std::uint8_t kind, std::uint64_t salt, const Bytes& value) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                    EVP_PKEY_CTX_free);
    const std::string kdfSalt = "Kelvane code protection";
    const std::string kdfInfo = "value cipher 1";
    Bytes workingKey(32);
    std::size_t length = workingKey.size();
    EXPECT_EQ(EVP_PKEY_derive_init(kdf.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), key.data(), static_cast<int>(key.size())), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set1_hkdf_salt(kdf.get(), reinterpret_cast<const unsigned char*>(kdfSalt.data()),
                                          static_cast<int>(kdfSalt.size())),
              1);
    EXPECT_EQ(EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), reinterpret_cast<const unsigned char*>(kdfInfo.data()),
                                          static_cast<int>(kdfInfo.size())),
              1);
    EXPECT_EQ(EVP_PKEY_derive(kdf.get(), workingKey.data(), &length), 1);

    Bytes iv(16, 0);
    iv[4] = kind;
    for (int i = 0; i < 8; ++i) iv[8 + i] = static_cast<std::uint8_t>(salt >> (8 * i));
    Bytes plain(8, 0);
    plain.insert(plain.end(), value.begin(), value.end());
    Bytes output(plain.size());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(cipher.get(), EVP_chacha20(), nullptr, workingKey.data(), iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(cipher.get(), output.data(), &written, plain.data(), static_cast<int>(plain.size())),
              1);
    return output;
}

// Copies any container with begin and end into Bytes, the one type ToHex accepts.
template <typename Array>
Bytes ToBytes(const Array& array) {
    return Bytes(array.begin(), array.end());
}

TEST(EncryptionMachine, ProtectedBytesAreTheDocumentedConstruction) {
    const EncryptionMachine machine(Key);
    // The plain values are written in little-endian order: -2 is 0xfffffffe and becomes feffffff,
    // 1.0F is 0x3f800000 and becomes 0000803f. The kinds run from 1 for int32 to 5 for strings,
    // and each goes into the nonce, so renumbering them would make data protected earlier
    // unreadable.
    EXPECT_EQ(ToHex(ToBytes(machine.EncryptInt32(-2, Salt))), ToHex(Reference(Key, 1, Salt, FromHex("feffffff"))));
    EXPECT_EQ(ToHex(ToBytes(machine.EncryptInt64(0x0102030405060708, Salt))),
              ToHex(Reference(Key, 2, Salt, FromHex("0807060504030201"))));
    EXPECT_EQ(ToHex(ToBytes(machine.EncryptFloat(1.0F, Salt))), ToHex(Reference(Key, 3, Salt, FromHex("0000803f"))));
    EXPECT_EQ(ToHex(ToBytes(machine.EncryptDouble(-2.0, Salt))),
              ToHex(Reference(Key, 4, Salt, FromHex("00000000000000c0"))));
    EXPECT_EQ(ToHex(machine.EncryptString("héllo", Salt)), ToHex(Reference(Key, 5, Salt, BytesOf("héllo"))));
}

TEST(EncryptionMachine, RefusesAnEmptyKey) {
    try {
        EncryptionMachine machine(Bytes{});
        // Reached only when the constructor returns normally. An exception of another type isn't
        // caught below and fails the test as well.
        ADD_FAILURE() << "an empty key was accepted";
    } catch (const Kelvane::ArgumentException& error) {
        EXPECT_EQ(error.ParamName(), "keyBytes");
    }
}

TEST(EncryptionMachine, NumbersSurviveARoundTrip) {
    const EncryptionMachine machine(Key);
    for (const std::int32_t value :
         {0, 1, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(machine.DecryptInt32(machine.EncryptInt32(value, Salt), Salt), value);
    }
    for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-7}, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(machine.DecryptInt64(machine.EncryptInt64(value, Salt), Salt), value);
    }
    // Bit for bit, so negative zero, infinities, subnormals and NaN payloads all come back as they were.
    for (const float value : {0.0F, -0.0F, 3.5F, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(machine.DecryptFloat(machine.EncryptFloat(value, Salt), Salt)),
                  std::bit_cast<std::uint32_t>(value));
    }
    for (const double value :
         {-0.0, 1e300, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::signaling_NaN()}) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(machine.DecryptDouble(machine.EncryptDouble(value, Salt), Salt)),
                  std::bit_cast<std::uint64_t>(value));
    }
}

TEST(EncryptionMachine, StringsSurviveARoundTrip) {
    const EncryptionMachine machine(Key);
    // Empty, non-ASCII, embedded NUL, and longer than one 64-byte cipher block.
    for (const std::string& text :
         {std::string(), std::string("生命值"), std::string("a\0b", 3), std::string(200, 'x')}) {
        const auto protectedBytes = machine.EncryptString(text, Salt);
        EXPECT_EQ(protectedBytes.size(), EncryptionMachine::CheckSize + text.size());
        EXPECT_EQ(machine.DecryptString(protectedBytes, Salt), text);
    }
}

TEST(EncryptionMachine, KeysOfAnyLengthAreAcceptedAndGiveDifferentBytes) {
    // The first three keys repeat the same byte and differ only in length, so a machine that
    // padded by repetition or cut its key short would give equal bytes for them. Braces make a
    // one-byte key, parentheses a count and a fill value.
    const Bytes keys[] = {Bytes{0x01}, Bytes(32, 0x01), Bytes(100, 0x01), Bytes{0x02}};
    std::vector<std::string> seen;
    for (const Bytes& key : keys) {
        const EncryptionMachine machine(key);
        const std::string bytes = ToHex(ToBytes(machine.EncryptInt32(42, Salt)));
        // A second machine built from the same key must agree, which rules out any random state
        // per machine.
        EXPECT_EQ(bytes, ToHex(ToBytes(EncryptionMachine(key).EncryptInt32(42, Salt)))) << "not deterministic";
        // Each result is compared with all earlier ones, so by the end every pair of keys has been
        // checked.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), bytes), 0) << "two keys gave the same bytes";
        seen.push_back(bytes);
    }
}

TEST(EncryptionMachine, TheSaltChangesTheBytes) {
    const EncryptionMachine machine(Key);
    EXPECT_NE(machine.EncryptInt32(42, 1), machine.EncryptInt32(42, 2));
    EXPECT_NE(machine.EncryptString("same", 1), machine.EncryptString("same", 2));
}

TEST(EncryptionMachine, RefusesBytesItDidNotProtect) {
    const EncryptionMachine machine(Key);
    const EncryptionMachine other(BytesOf("another key"));
    const auto int32 = machine.EncryptInt32(42, Salt);
    const auto text = machine.EncryptString("secret", Salt);
    // One byte short of the 12 that a protected int32 takes.
    const Bytes shortened(int32.begin(), int32.end() - 1);

    // The lambdas capture the machines and byte arrays by reference and run in the loop below,
    // while those locals are still alive.
    struct Case {
        const char* name;
        std::function<void()> decrypt;
    };
    const Case cases[] = {
        {"another key", [&] { (void)other.DecryptInt32(int32, Salt); }},
        {"another salt", [&] { (void)machine.DecryptInt32(int32, Salt + 1); }},
        {"another kind of the same size", [&] { (void)machine.DecryptFloat(int32, Salt); }},
        {"a wrong length", [&] { (void)machine.DecryptInt32(shortened, Salt); }},
        {"a string under another key", [&] { (void)other.DecryptString(text, Salt); }},
        {"a string shorter than the check", [&] { (void)machine.DecryptString(Bytes(3, 0), Salt); }},
    };
    // A wrong key, salt or kind gives another keystream, so the eight leading bytes no longer come
    // out as zeros. Int32 and float both take 12 bytes, so only the kind in the nonce, 1 against
    // 3, tells them apart. The three-byte string can't even hold the check.
    for (const Case& c : cases) {
        EXPECT_THROW(c.decrypt(), CryptographicException) << c.name;
    }
}

}  // namespace
