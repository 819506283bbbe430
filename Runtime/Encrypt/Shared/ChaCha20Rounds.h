#pragma once
// The ChaCha20 rounds on one block's state in general-purpose registers, for the scalar kernel.

#include <algorithm>
#include <array>

#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

namespace Kelvane::Core::Encrypt::Shared {

inline std::uint32_t ChaCha20RotateLeft(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

inline void ChaCha20Quarter(ChaCha20State& x, int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = ChaCha20RotateLeft(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = ChaCha20RotateLeft(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = ChaCha20RotateLeft(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = ChaCha20RotateLeft(x[b] ^ x[c], 7);
}

inline void ChaCha20ColumnRound(ChaCha20State& x) {
    ChaCha20Quarter(x, 0, 4, 8, 12);
    ChaCha20Quarter(x, 1, 5, 9, 13);
    ChaCha20Quarter(x, 2, 6, 10, 14);
    ChaCha20Quarter(x, 3, 7, 11, 15);
}

inline void ChaCha20DiagonalRound(ChaCha20State& x) {
    ChaCha20Quarter(x, 0, 5, 10, 15);
    ChaCha20Quarter(x, 1, 6, 11, 12);
    ChaCha20Quarter(x, 2, 7, 8, 13);
    ChaCha20Quarter(x, 3, 4, 9, 14);
}

// out = in XOR the block's keystream (`rounds` after the 20 rounds on `start`, plus `start`) for `count` bytes, up
// to 64.
inline void ChaCha20XorBlock(const ChaCha20State& rounds, const ChaCha20State& start, const std::uint8_t* in,
                             std::uint8_t* out, std::size_t count) {
    std::array<std::uint8_t, 64> keystream;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const std::uint32_t word = rounds[i] + start[i];
        keystream[4 * i] = static_cast<std::uint8_t>(word);
        keystream[4 * i + 1] = static_cast<std::uint8_t>(word >> 8);
        keystream[4 * i + 2] = static_cast<std::uint8_t>(word >> 16);
        keystream[4 * i + 3] = static_cast<std::uint8_t>(word >> 24);
    }
    for (std::size_t k = 0; k < count; ++k) out[k] = in[k] ^ keystream[k];
}

}  // namespace Kelvane::Core::Encrypt::Shared
