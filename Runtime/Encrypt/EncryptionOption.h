#pragma once
// The cipher scheme a package is encrypted under.

#include <cstdint>

namespace Kelvane::Core::Encrypt {

enum class EncryptionOption : std::int32_t {
    Xor = 1,
    Aes = 2,
    ChaCha20 = 3,
};

}  // namespace Kelvane::Core::Encrypt
