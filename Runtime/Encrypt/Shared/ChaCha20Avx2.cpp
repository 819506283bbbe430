// ChaCha20 eight blocks at a time in AVX2 registers: register i holds state word i of consecutive blocks
// (counters n, n+1, ...). Rotations by 16 and 8 are byte shuffles, by 12 and 7 two shifts.

#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define KELVANE_AVX2 __attribute__((target("avx2")))

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t BlockLength = 64;

KELVANE_AVX2 inline void XorStore32(const std::uint8_t* in, std::uint8_t* out, __m256i keystream) {
    const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(data, keystream));
}

// Two quarter rounds at a time on rows a, b, d held in registers and their c words in ymm8/ymm9; ymm10/ymm11
// are the temporaries of the shift rotations. KELVANE_AD: a += b; d = rotate(d ^ a), by a byte shuffle.
#define KELVANE_AD(A0, B0, D0, A1, B1, D1, ROT)                             \
    "vpaddd %%" B0 ", %%" A0 ", %%" A0 "\n\t"                               \
    "vpaddd %%" B1 ", %%" A1 ", %%" A1 "\n\t"                               \
    "vpxor %%" A0 ", %%" D0 ", %%" D0 "\n\t"                                \
    "vpxor %%" A1 ", %%" D1 ", %%" D1 "\n\t"                                \
    "vpshufb " ROT ", %%" D0 ", %%" D0 "\n\t"                               \
    "vpshufb " ROT ", %%" D1 ", %%" D1 "\n\t"
// c += d; b = rotate(b ^ c, BITS), by two shifts.
#define KELVANE_CB(B0, D0, B1, D1, BITS, REST)                              \
    "vpaddd %%" D0 ", %%ymm8, %%ymm8\n\t"                                   \
    "vpaddd %%" D1 ", %%ymm9, %%ymm9\n\t"                                   \
    "vpxor %%ymm8, %%" B0 ", %%" B0 "\n\t"                                  \
    "vpxor %%ymm9, %%" B1 ", %%" B1 "\n\t"                                  \
    "vpslld $" BITS ", %%" B0 ", %%ymm10\n\t"                               \
    "vpslld $" BITS ", %%" B1 ", %%ymm11\n\t"                               \
    "vpsrld $" REST ", %%" B0 ", %%" B0 "\n\t"                              \
    "vpsrld $" REST ", %%" B1 ", %%" B1 "\n\t"                              \
    "vpor %%ymm10, %%" B0 ", %%" B0 "\n\t"                                  \
    "vpor %%ymm11, %%" B1 ", %%" B1 "\n\t"
// Swaps the c words in ymm8/ymm9 (STORE0, STORE1) for two others (LOAD0, LOAD1).
#define KELVANE_SWAP_C(STORE0, STORE1, LOAD0, LOAD1)                        \
    "vmovdqa %%ymm8, " STORE0 "\n\t"                                        \
    "vmovdqa %%ymm9, " STORE1 "\n\t"                                        \
    "vmovdqa " LOAD0 ", %%ymm8\n\t"                                         \
    "vmovdqa " LOAD1 ", %%ymm9\n\t"
// Four quarter rounds: pairs P (c words in ymm8/ymm9) and Q (c words swapped in between). Q's first step needs
// no c word, so it runs beside P's to give the core independent work. The byte shuffles of the rotations by 16
// and 8 are at 512 and 544 bytes from %[x].
#define KELVANE_HALF_ROUND(PA0, PB0, PD0, PA1, PB1, PD1, QA0, QB0, QD0, QA1, QB1, QD1, SWAP) \
    KELVANE_AD(PA0, PB0, PD0, PA1, PB1, PD1, "512(%[x])")                   \
    KELVANE_AD(QA0, QB0, QD0, QA1, QB1, QD1, "512(%[x])")                   \
    KELVANE_CB(PB0, PD0, PB1, PD1, "12", "20")                              \
    KELVANE_AD(PA0, PB0, PD0, PA1, PB1, PD1, "544(%[x])")                   \
    KELVANE_CB(PB0, PD0, PB1, PD1, "7", "25")                               \
    SWAP                                                                    \
    KELVANE_CB(QB0, QD0, QB1, QD1, "12", "20")                              \
    KELVANE_AD(QA0, QB0, QD0, QA1, QB1, QD1, "544(%[x])")                   \
    KELVANE_CB(QB0, QD0, QB1, QD1, "7", "25")

// The 20 rounds on eight blocks, x[i] holding word i of each block (x[16] and x[17] the byte shuffles). Rows a
// (words 0-3), b (4-7) and d (12-15) stay in registers for all rounds; row c (8-11) lives in x, two words at a
// time in ymm8/ymm9. Words 8 and 9 serve the first column pair and the last diagonal pair, words 10 and 11 the
// pairs in between, so each double round swaps c words twice and every reload is far from its store. Loads,
// rounds and stores are one asm statement: no value lives in a named register across compiled code, which may
// call out (sanitizer hooks, a function not inlined) and clobber it.
KELVANE_AVX2 inline void DoubleRounds8x(__m256i (&x)[18]) {
    int rounds = 10;
    asm volatile(
        "vmovdqa 0(%[x]), %%ymm0\n\t"
        "vmovdqa 32(%[x]), %%ymm1\n\t"
        "vmovdqa 64(%[x]), %%ymm2\n\t"
        "vmovdqa 96(%[x]), %%ymm3\n\t"
        "vmovdqa 128(%[x]), %%ymm4\n\t"
        "vmovdqa 160(%[x]), %%ymm5\n\t"
        "vmovdqa 192(%[x]), %%ymm6\n\t"
        "vmovdqa 224(%[x]), %%ymm7\n\t"
        "vmovdqa 256(%[x]), %%ymm8\n\t"
        "vmovdqa 288(%[x]), %%ymm9\n\t"
        "vmovdqa 384(%[x]), %%ymm12\n\t"
        "vmovdqa 416(%[x]), %%ymm13\n\t"
        "vmovdqa 448(%[x]), %%ymm14\n\t"
        "vmovdqa 480(%[x]), %%ymm15\n\t"
        "1:\n\t"
        KELVANE_HALF_ROUND("ymm0", "ymm4", "ymm12", "ymm1", "ymm5", "ymm13", "ymm2", "ymm6", "ymm14", "ymm3", "ymm7",
                           "ymm15", KELVANE_SWAP_C("256(%[x])", "288(%[x])", "320(%[x])", "352(%[x])"))
        KELVANE_HALF_ROUND("ymm0", "ymm5", "ymm15", "ymm1", "ymm6", "ymm12", "ymm2", "ymm7", "ymm13", "ymm3", "ymm4",
                           "ymm14", KELVANE_SWAP_C("320(%[x])", "352(%[x])", "256(%[x])", "288(%[x])"))
        "dec %[rounds]\n\t"
        "jnz 1b\n\t"
        "vmovdqa %%ymm0, 0(%[x])\n\t"
        "vmovdqa %%ymm1, 32(%[x])\n\t"
        "vmovdqa %%ymm2, 64(%[x])\n\t"
        "vmovdqa %%ymm3, 96(%[x])\n\t"
        "vmovdqa %%ymm4, 128(%[x])\n\t"
        "vmovdqa %%ymm5, 160(%[x])\n\t"
        "vmovdqa %%ymm6, 192(%[x])\n\t"
        "vmovdqa %%ymm7, 224(%[x])\n\t"
        "vmovdqa %%ymm8, 256(%[x])\n\t"
        "vmovdqa %%ymm9, 288(%[x])\n\t"
        "vmovdqa %%ymm12, 384(%[x])\n\t"
        "vmovdqa %%ymm13, 416(%[x])\n\t"
        "vmovdqa %%ymm14, 448(%[x])\n\t"
        "vmovdqa %%ymm15, 480(%[x])\n\t"
        : [rounds] "+r"(rounds)
        : [x] "r"(x)
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

#undef KELVANE_HALF_ROUND
#undef KELVANE_SWAP_C
#undef KELVANE_CB
#undef KELVANE_AD

// Eight blocks, 512 bytes.
KELVANE_AVX2 void Blocks8x(const ChaCha20State& state, const std::uint8_t* in, std::uint8_t* out) {
    alignas(32) __m256i x[18];
    for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
    x[16] = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9,
                             14, 15, 12, 13);
    x[17] = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10,
                             15, 12, 13, 14);
    x[12] = _mm256_add_epi32(x[12], _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i counters = x[12];

    DoubleRounds8x(x);
    for (int i = 0; i < 16; ++i) {
        x[i] = _mm256_add_epi32(x[i], i == 12 ? counters : _mm256_set1_epi32(static_cast<int>(state[i])));
    }

    // Transpose: q[4g + j] holds words 4g..4g+3 of block j (low half) and of block j + 4 (high half).
    __m256i q[16];
    for (int g = 0; g < 4; ++g) {
        const __m256i t0 = _mm256_unpacklo_epi32(x[4 * g], x[4 * g + 1]);
        const __m256i t1 = _mm256_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
        const __m256i t2 = _mm256_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
        const __m256i t3 = _mm256_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
        q[4 * g] = _mm256_unpacklo_epi64(t0, t2);
        q[4 * g + 1] = _mm256_unpackhi_epi64(t0, t2);
        q[4 * g + 2] = _mm256_unpacklo_epi64(t1, t3);
        q[4 * g + 3] = _mm256_unpackhi_epi64(t1, t3);
    }
    for (int j = 0; j < 4; ++j) {
        const std::size_t low = BlockLength * static_cast<std::size_t>(j);
        const std::size_t high = low + 4 * BlockLength;
        XorStore32(in + low, out + low, _mm256_permute2x128_si256(q[j], q[4 + j], 0x20));
        XorStore32(in + low + 32, out + low + 32, _mm256_permute2x128_si256(q[8 + j], q[12 + j], 0x20));
        XorStore32(in + high, out + high, _mm256_permute2x128_si256(q[j], q[4 + j], 0x31));
        XorStore32(in + high + 32, out + high + 32, _mm256_permute2x128_si256(q[8 + j], q[12 + j], 0x31));
    }
}

}  // namespace

// Groups of eight blocks, then the SSSE3 kernel for the rest.
void ChaCha20Avx2Blocks(const ChaCha20State& initial, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t length) {
    constexpr std::uint32_t Blocks = 8;
    constexpr std::size_t GroupLength = Blocks * BlockLength;
    ChaCha20State state = initial;
    for (; length >= GroupLength; length -= GroupLength) {
        Blocks8x(state, in, out);
        state[12] += Blocks;
        in += GroupLength;
        out += GroupLength;
    }
    ChaCha20Ssse3Blocks(state, in, out, length);
}

}  // namespace Kelvane::Core::Encrypt::Shared

#endif  // __x86_64__
