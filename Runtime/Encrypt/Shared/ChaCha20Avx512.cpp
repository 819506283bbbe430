// ChaCha20 sixteen blocks at a time in AVX-512 registers: register i holds state word i of consecutive blocks
// (counters n, n+1, ...). Every rotation is one vprold; the 32 registers hold the whole state without spills. A
// last group shorter than 16 blocks is read and written through byte masks.

#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

#if defined(__x86_64__)

// GCC 12 inlines the intrinsics' undefined pass-through operands and then warns that they are used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define KELVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t BlockLength = 64;
constexpr std::size_t GroupLength = 16 * BlockLength;
constexpr std::size_t ScalarTailLength = 2 * BlockLength;

KELVANE_AVX512 inline void Quarter16x(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

// Block j's 64 bytes: the first `length` of them when Partial, all otherwise.
template <bool Partial>
KELVANE_AVX512 inline void XorStore64(const std::uint8_t* in, std::uint8_t* out, __m512i keystream,
                                      std::size_t length) {
    if constexpr (Partial) {
        const __mmask64 mask = length >= BlockLength ? ~__mmask64{0} : (__mmask64{1} << length) - 1;
        const __m512i data = _mm512_maskz_loadu_epi8(mask, in);
        _mm512_mask_storeu_epi8(out, mask, _mm512_xor_si512(data, keystream));
    } else {
        const __m512i data = _mm512_loadu_si512(in);
        _mm512_storeu_si512(out, _mm512_xor_si512(data, keystream));
    }
}

// Sixteen blocks: 1024 bytes, or the first `length` of them when Partial.
template <bool Partial>
KELVANE_AVX512 inline void Blocks16x(const ChaCha20State& state, const std::uint8_t* in, std::uint8_t* out,
                                     std::size_t length) {
    __m512i x[16];
    for (int i = 0; i < 16; ++i) x[i] = _mm512_set1_epi32(static_cast<int>(state[i]));
    const __m512i counters =
        _mm512_add_epi32(x[12], _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    x[12] = counters;

    for (int round = 0; round < 10; ++round) {
        Quarter16x(x[0], x[4], x[8], x[12]);
        Quarter16x(x[1], x[5], x[9], x[13]);
        Quarter16x(x[2], x[6], x[10], x[14]);
        Quarter16x(x[3], x[7], x[11], x[15]);
        Quarter16x(x[0], x[5], x[10], x[15]);
        Quarter16x(x[1], x[6], x[11], x[12]);
        Quarter16x(x[2], x[7], x[8], x[13]);
        Quarter16x(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) {
        x[i] = _mm512_add_epi32(x[i], i == 12 ? counters : _mm512_set1_epi32(static_cast<int>(state[i])));
    }

    // Transpose in three steps. Within each 128-bit lane L, words 4g..4g+3 of block 4L+m come together in
    // q[4g + m]; then lanes L of q[m], q[4 + m], q[8 + m], q[12 + m] make block 4L+m.
    __m512i q[16];
    for (int g = 0; g < 4; ++g) {
        const __m512i t0 = _mm512_unpacklo_epi32(x[4 * g], x[4 * g + 1]);
        const __m512i t1 = _mm512_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
        const __m512i t2 = _mm512_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
        const __m512i t3 = _mm512_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
        q[4 * g] = _mm512_unpacklo_epi64(t0, t2);
        q[4 * g + 1] = _mm512_unpackhi_epi64(t0, t2);
        q[4 * g + 2] = _mm512_unpacklo_epi64(t1, t3);
        q[4 * g + 3] = _mm512_unpackhi_epi64(t1, t3);
    }
    for (int m = 0; m < 4; ++m) {
        // Lanes 0 and 1 (then 2 and 3) of words 0-7 and of words 8-15.
        const __m512i front01 = _mm512_shuffle_i32x4(q[m], q[4 + m], 0x44);
        const __m512i back01 = _mm512_shuffle_i32x4(q[8 + m], q[12 + m], 0x44);
        const __m512i front23 = _mm512_shuffle_i32x4(q[m], q[4 + m], 0xEE);
        const __m512i back23 = _mm512_shuffle_i32x4(q[8 + m], q[12 + m], 0xEE);
        const __m512i blocks[4] = {
            _mm512_shuffle_i32x4(front01, back01, 0x88), _mm512_shuffle_i32x4(front01, back01, 0xDD),
            _mm512_shuffle_i32x4(front23, back23, 0x88), _mm512_shuffle_i32x4(front23, back23, 0xDD)};
        for (int lane = 0; lane < 4; ++lane) {
            const std::size_t at = BlockLength * static_cast<std::size_t>(4 * lane + m);
            if (Partial && at >= length) continue;
            XorStore64<Partial>(in + at, out + at, blocks[lane], Partial ? length - at : BlockLength);
        }
    }
}

}  // namespace

KELVANE_AVX512 void ChaCha20Avx512Blocks(const ChaCha20State& initial, const std::uint8_t* in, std::uint8_t* out,
                                         std::size_t length) {
    ChaCha20State state = initial;
    for (; length >= GroupLength; length -= GroupLength) {
        Blocks16x<false>(state, in, out, GroupLength);
        state[12] += 16;
        in += GroupLength;
        out += GroupLength;
    }
    // One or two blocks cost less one at a time than a whole group.
    if (length > ScalarTailLength) {
        Blocks16x<true>(state, in, out, length);
    } else {
        ChaCha20ScalarBlocks(state, in, out, length);
    }
}

}  // namespace Kelvane::Core::Encrypt::Shared

#pragma GCC diagnostic pop

#endif  // __x86_64__
