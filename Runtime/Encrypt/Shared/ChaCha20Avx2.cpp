// ChaCha20 with AVX2: groups of nine blocks in ChaCha20Avx2Groups.S, the rest through the SSSE3 kernel. The
// groups are one assembler function, so its register use is the same in every build (sanitizers, compilers).

#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

#if defined(__x86_64__)

extern "C" void KelvaneChaCha20Avx2Groups(const std::uint32_t* state, const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t groups);

namespace Kelvane::Core::Encrypt::Shared {

void ChaCha20Avx2Blocks(const ChaCha20State& initial, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    constexpr std::uint32_t GroupBlocks = 9;
    constexpr std::size_t GroupLength = GroupBlocks * 64;
    const std::size_t groups = length / GroupLength;
    if (groups == 0) {
        ChaCha20Ssse3Blocks(initial, in, out, length);
        return;
    }
    KelvaneChaCha20Avx2Groups(initial.data(), in, out, groups);
    ChaCha20State rest = initial;
    rest[12] += static_cast<std::uint32_t>(groups * GroupBlocks);
    const std::size_t done = groups * GroupLength;
    ChaCha20Ssse3Blocks(rest, in + done, out + done, length - done);
}

}  // namespace Kelvane::Core::Encrypt::Shared

#endif  // __x86_64__
