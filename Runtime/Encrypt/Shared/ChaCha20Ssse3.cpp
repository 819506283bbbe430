// ChaCha20 four blocks at a time in SSE registers: register i holds state word i of consecutive blocks (counters
// n, n+1, ...). Rotations by 16 and 8 are byte shuffles, by 12 and 7 two shifts.

#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define KELVANE_SSSE3 __attribute__((target("ssse3")))

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t BlockLength = 64;

template <int Bits>
KELVANE_SSSE3 inline __m128i RotateLeft4x(__m128i v) {
    if constexpr (Bits == 16) {
        // In each 32-bit lane the two halves swap places: 0x11223344 becomes 0x33441122.
        return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    } else if constexpr (Bits == 8) {
        // The top byte of each lane moves to the bottom: 0x11223344 becomes 0x22334411.
        return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14));
    } else {
        return _mm_or_si128(_mm_slli_epi32(v, Bits), _mm_srli_epi32(v, 32 - Bits));
    }
}

// Runs the quarter round on four blocks at once, one per lane. The steps form a chain, each using
// the value just computed, so they can't be reordered.
KELVANE_SSSE3 inline void Quarter4x(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    a = _mm_add_epi32(a, b);
    d = RotateLeft4x<16>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d);
    b = RotateLeft4x<12>(_mm_xor_si128(b, c));
    a = _mm_add_epi32(a, b);
    d = RotateLeft4x<8>(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d);
    b = RotateLeft4x<7>(_mm_xor_si128(b, c));
}

// Four blocks, 256 bytes.
KELVANE_SSSE3 void Blocks4x(const std::uint32_t* state, const std::uint8_t* in, std::uint8_t* out) {
    __m128i x[16];
    for (int i = 0; i < 16; ++i) x[i] = _mm_set1_epi32(static_cast<int>(state[i]));
    // Lanes add without carrying into each other, so each counter wraps by itself: a start of
    // 0xFFFFFFFF gives 0xFFFFFFFF, 0, 1, 2.
    x[12] = _mm_add_epi32(x[12], _mm_setr_epi32(0, 1, 2, 3));
    // Saved before the rounds overwrite x[12]. The final addition needs each lane's own starting
    // counter; state[12] alone would be right only for lane 0.
    const __m128i counters = x[12];

    for (int round = 0; round < 10; ++round) {
        Quarter4x(x[0], x[4], x[8], x[12]);
        Quarter4x(x[1], x[5], x[9], x[13]);
        Quarter4x(x[2], x[6], x[10], x[14]);
        Quarter4x(x[3], x[7], x[11], x[15]);
        // The diagonal round picks its registers by index, so no words have to be moved between
        // lanes before or after it.
        Quarter4x(x[0], x[5], x[10], x[15]);
        Quarter4x(x[1], x[6], x[11], x[12]);
        Quarter4x(x[2], x[7], x[8], x[13]);
        Quarter4x(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) {
        x[i] = _mm_add_epi32(x[i], i == 12 ? counters : _mm_set1_epi32(static_cast<int>(state[i])));
    }

    // Transpose each group of four words: the result j holds words 4g..4g+3 of block j.
    for (int g = 0; g < 4; ++g) {
        // With A to D as the group's four registers, t0 is A0 B0 A1 B1 and t2 is C0 D0 C1 D1.
        // Their low halves join to A0 B0 C0 D0 for block 0 and their high halves to block 1; t1
        // and t3 give blocks 2 and 3 the same way.
        const __m128i t0 = _mm_unpacklo_epi32(x[4 * g], x[4 * g + 1]);
        const __m128i t1 = _mm_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
        const __m128i t2 = _mm_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
        const __m128i t3 = _mm_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
        const __m128i words[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                                  _mm_unpackhi_epi64(t1, t3)};
        for (int j = 0; j < 4; ++j) {
            // Group 2 of block 1 lands at 64 + 32 = 96, the place of that block's words 8 to 11.
            const std::size_t at = BlockLength * static_cast<std::size_t>(j) + 16 * static_cast<std::size_t>(g);
            // Unaligned loads and stores accept any caller pointer, and each 16 bytes are read
            // before the same offset is written, which lets `out` equal `in`.
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(data, words[j]));
        }
    }
}

}  // namespace

KELVANE_SSSE3 void ChaCha20Ssse3Blocks(const ChaCha20State& initial, const std::uint8_t* in, std::uint8_t* out,
                                       std::size_t length) {
    ChaCha20State state = initial;
    // For 600 bytes this runs twice, advances the counter by 8 and leaves 88 bytes to the scalar
    // kernel. A multiple of 256 leaves 0, for which the scalar loop does nothing.
    for (; length >= 4 * BlockLength; length -= 4 * BlockLength) {
        Blocks4x(state.data(), in, out);
        // Keeps the counter in step with the pointers, so the next group and the scalar tail
        // continue the same keystream.
        state[12] += 4;
        in += 4 * BlockLength;
        out += 4 * BlockLength;
    }
    ChaCha20ScalarBlocks(state, in, out, length);
}

}  // namespace Kelvane::Core::Encrypt::Shared

#endif  // __x86_64__
