// ChaCha20 one block at a time, in general-purpose registers.

#include <algorithm>

#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"
#include "Runtime/Encrypt/Shared/ChaCha20Rounds.h"

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t BlockLength = 64;

}  // namespace

void ChaCha20ScalarBlocks(const ChaCha20State& initial, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    ChaCha20State state = initial;
    for (std::size_t position = 0; position < length; position += BlockLength) {
        ChaCha20State x = state;
        for (int round = 0; round < 10; ++round) {
            ChaCha20ColumnRound(x);
            ChaCha20DiagonalRound(x);
        }
        ChaCha20XorBlock(x, state, in + position, out + position, std::min(BlockLength, length - position));
        ++state[12];
    }
}

}  // namespace Kelvane::Core::Encrypt::Shared
