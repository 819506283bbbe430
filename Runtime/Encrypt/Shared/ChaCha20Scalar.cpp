// ChaCha20 one block at a time, in general-purpose registers.

#include <algorithm>

#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t BlockLength = 64;

std::uint32_t RotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void Quarter(ChaCha20State& x, int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = RotateLeft(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = RotateLeft(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = RotateLeft(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = RotateLeft(x[b] ^ x[c], 7);
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

void ChaCha20ScalarBlocks(const ChaCha20State& initial, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t length) {
    ChaCha20State state = initial;
    for (std::size_t position = 0; position < length; position += BlockLength) {
        ChaCha20State x = state;
        for (int round = 0; round < 10; ++round) {
            Quarter(x, 0, 4, 8, 12);
            Quarter(x, 1, 5, 9, 13);
            Quarter(x, 2, 6, 10, 14);
            Quarter(x, 3, 7, 11, 15);
            Quarter(x, 0, 5, 10, 15);
            Quarter(x, 1, 6, 11, 12);
            Quarter(x, 2, 7, 8, 13);
            Quarter(x, 3, 4, 9, 14);
        }
        std::array<std::uint8_t, BlockLength> keystream;
        for (std::size_t i = 0; i < x.size(); ++i) StoreLe32(keystream.data() + 4 * i, x[i] + state[i]);
        const std::size_t count = std::min(BlockLength, length - position);
        for (std::size_t k = 0; k < count; ++k) out[position + k] = in[position + k] ^ keystream[k];
        ++state[12];
    }
}

}  // namespace Kelvane::Core::Encrypt::Shared
