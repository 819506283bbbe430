/*
 * Checks when CryptoUtils counts an array as empty and what its random byte generator does for
 * zero, normal and negative lengths.
 */
#include "Runtime/Encrypt/Shared/CryptoUtils.h"

#include <gtest/gtest.h>

#include "tests/EncryptPrimitives/Support.h"

namespace {

using namespace EncryptPrimitivesTest;
using Kelvane::Core::Encrypt::Shared::CryptoUtils;

TEST(CryptoUtils, IsEmptyForAbsentEmptyAndAllZeroArraysOnly) {
    Bytes lastByteSet(32, 0);
    // Just the last byte is set, so a scan that stopped early would wrongly call the array empty.
    lastByteSet[31] = 0x01;
    Bytes firstByteSet(32, 0);
    firstByteSet[0] = 0x80;
    EXPECT_TRUE(CryptoUtils::IsEmpty(std::nullopt));
    EXPECT_TRUE(CryptoUtils::IsEmpty(Bytes()));
    EXPECT_TRUE(CryptoUtils::IsEmpty(Bytes(32, 0)));
    EXPECT_FALSE(CryptoUtils::IsEmpty(lastByteSet));
    EXPECT_FALSE(CryptoUtils::IsEmpty(firstByteSet));
}

TEST(CryptoUtils, GenerateRandomBytesHasTheRequestedLength) {
    EXPECT_TRUE(CryptoUtils::GenerateRandomBytes(0).empty());
    const Bytes first = CryptoUtils::GenerateRandomBytes(32);
    const Bytes second = CryptoUtils::GenerateRandomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    // Two runs of 32 uniform random bytes match with a chance of 1 in 2^256, so luck does not fail
    // these checks.
    EXPECT_FALSE(CryptoUtils::IsEmpty(first));
    EXPECT_NE(first, second);
}

TEST(CryptoUtils, NegativeLengthIsRefused) {
    try {
        CryptoUtils::GenerateRandomBytes(-1);
        ADD_FAILURE() << "expected ArgumentOutOfRangeException";
    } catch (const Kelvane::ArgumentOutOfRangeException& error) {
        EXPECT_EQ(error.ParamName(), "length");
    }
}

}  // namespace
