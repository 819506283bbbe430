#include "Platform/Shadrel/Hkdf.h"

#include <gtest/gtest.h>

#include "Platform/Errors/Exceptions.h"
#include "tests/Shadrel/Hex.h"

namespace {

using namespace ShadrelTest;
using Kelvane::Shadrel::HkdfSha256;

// All the byte strings are hex, but length counts bytes of output: 42 goes with 84 digits in okm.
struct HkdfVector {
    const char* name;
    const char* ikm;
    const char* salt;
    const char* info;
    std::size_t length;
    const char* okm;
};

// RFC 5869, appendix A, test cases 1 to 3 (SHA-256).
const HkdfVector Rfc5869[] = {
    {"BasicCase", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
     42, "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"LongerInputsAndOutputs",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
     "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
     "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f"
     "909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
     "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
     "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     82,
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
     "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"EmptySaltAndInfo", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

class HkdfRfc5869 : public testing::TestWithParam<HkdfVector> {};

TEST_P(HkdfRfc5869, GivesTheOutputKeyingMaterial) {
    const HkdfVector& vector = GetParam();
    const Bytes okm = HkdfSha256(FromHex(vector.ikm), FromHex(vector.salt), FromHex(vector.info), vector.length);
    EXPECT_EQ(ToHex(okm), vector.okm);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Sha256, HkdfRfc5869, testing::ValuesIn(Rfc5869),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Hkdf, OutputLengthIsBoundedByTwoHundredFiftyFiveBlocks) {
    const Bytes key = FromHex("0b0b0b0b");
    // HKDF numbers its blocks with a single byte starting at 1, so 255 blocks of 32 bytes, 8160 in
    // all, is the most it can give.
    EXPECT_EQ(HkdfSha256(key, {}, {}, 8160).size(), 8160u);
    // The nearest lengths outside the range on either side: nothing at all, and one byte too many.
    for (const std::size_t length : {std::size_t{0}, std::size_t{8161}}) {
        try {
            (void)HkdfSha256(key, {}, {}, length);
            ADD_FAILURE() << "length " << length << " was accepted";
        } catch (const Kelvane::ArgumentOutOfRangeException& error) {
            EXPECT_EQ(error.ParamName(), "length");
        }
    }
}

}  // namespace
