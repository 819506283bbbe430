/*
 * Fills new vectors from OpenSSL's random generator, raising an exception when it reports failure,
 * and tests whether byte input holds any nonzero value.
 */
#include "Runtime/Encrypt/Shared/CryptoUtils.h"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Runtime/Encrypt/Shared/OpenSslError.h"

namespace Kelvane::Core::Encrypt::Shared {

std::vector<std::uint8_t> CryptoUtils::GenerateRandomBytes(int length) {
    // Must precede the cast to std::size_t, which would turn -1 into a huge allocation.
    if (length < 0) {
        throw ArgumentOutOfRangeException(fmt::format("Random byte count cannot be negative, got {0}", length),
                                          "length");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // A length of 0 skips the generator and returns an empty vector.
    if (length > 0 && RAND_bytes(bytes.data(), length) != 1) RaiseOpenSslError("The secure random generator failed");
    return bytes;
}

bool CryptoUtils::IsEmpty(NullableBytes array) {
    if (!array) return true;
    // all_of is true for an empty range, so an empty array needs no test of its own.
    return std::all_of(array->begin(), array->end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace Kelvane::Core::Encrypt::Shared
