#pragma once
// Secure random bytes for key generation, and the all-zero test for key material.

#include <cstdint>
#include <vector>

#include "Runtime/Encrypt/Shared/NullableBytes.h"

namespace Kelvane::Core::Encrypt::Shared {

class CryptoUtils {
public:
    CryptoUtils() = delete;

    // A new array of `length` bytes from OpenSSL's CSPRNG. Raises ArgumentOutOfRangeException for a negative
    // length and CryptographicException when the generator fails.
    static std::vector<std::uint8_t> GenerateRandomBytes(int length);

    // True when `array` is absent, empty, or holds only zero bytes.
    static bool IsEmpty(NullableBytes array);
};

}  // namespace Kelvane::Core::Encrypt::Shared
