#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/ReadAll.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KELVANE_CHACHA20_X86 1
#endif

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t KeyLength = 32;
constexpr std::size_t NonceLength = 12;
constexpr std::size_t BlockLength = 64;

std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

#if KELVANE_CHACHA20_X86

// Several blocks at once: vector register i holds state word i of consecutive blocks (counters n, n+1, ...).
// Rotations by 16 and 8 are byte shuffles; by 12 and 7 two shifts. Each function transforms exactly one group
// of blocks; the caller advances the counter, so every path yields the bytes of the one-block code.

#define KELVANE_AVX2 __attribute__((target("avx2")))
#define KELVANE_SSSE3 __attribute__((target("ssse3")))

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
// no c word, so it runs beside P's to give the core independent work.
#define KELVANE_HALF_ROUND(PA0, PB0, PD0, PA1, PB1, PD1, QA0, QB0, QD0, QA1, QB1, QD1, SWAP) \
    KELVANE_AD(PA0, PB0, PD0, PA1, PB1, PD1, "(%[rot16])")                  \
    KELVANE_AD(QA0, QB0, QD0, QA1, QB1, QD1, "(%[rot16])")                  \
    KELVANE_CB(PB0, PD0, PB1, PD1, "12", "20")                              \
    KELVANE_AD(PA0, PB0, PD0, PA1, PB1, PD1, "(%[rot8])")                   \
    KELVANE_CB(PB0, PD0, PB1, PD1, "7", "25")                               \
    SWAP                                                                    \
    KELVANE_CB(QB0, QD0, QB1, QD1, "12", "20")                              \
    KELVANE_AD(QA0, QB0, QD0, QA1, QB1, QD1, "(%[rot8])")                   \
    KELVANE_CB(QB0, QD0, QB1, QD1, "7", "25")

// The 20 rounds on eight blocks, x[i] holding word i of each block. Rows a (words 0-3), b (4-7) and d (12-15)
// stay in registers for all rounds; row c (8-11) lives in x, two words at a time in ymm8/ymm9. Words 8 and 9
// serve the first column pair and the last diagonal pair, words 10 and 11 the pairs in between, so each
// double round swaps c words twice and every reload is far from its store.
KELVANE_AVX2 inline void DoubleRounds8x(__m256i (&x)[16]) {
    alignas(32) static const std::uint8_t rotations[64] = {
        2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
        3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};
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
        : [x] "r"(x), [rot16] "r"(rotations), [rot8] "r"(rotations + 32)
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

#undef KELVANE_HALF_ROUND
#undef KELVANE_SWAP_C
#undef KELVANE_CB
#undef KELVANE_AD

// Eight blocks, 512 bytes.
KELVANE_AVX2 void Blocks8x(const std::uint32_t* state, const std::uint8_t* in, std::uint8_t* out) {
    alignas(32) __m256i x[16];
    for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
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

template <int Bits>
KELVANE_SSSE3 inline __m128i RotateLeft4x(__m128i v) {
    if constexpr (Bits == 16) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    } else if constexpr (Bits == 8) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14));
    } else {
        return _mm_or_si128(_mm_slli_epi32(v, Bits), _mm_srli_epi32(v, 32 - Bits));
    }
}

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
    x[12] = _mm_add_epi32(x[12], _mm_setr_epi32(0, 1, 2, 3));
    const __m128i counters = x[12];

    for (int round = 0; round < 10; ++round) {
        Quarter4x(x[0], x[4], x[8], x[12]);
        Quarter4x(x[1], x[5], x[9], x[13]);
        Quarter4x(x[2], x[6], x[10], x[14]);
        Quarter4x(x[3], x[7], x[11], x[15]);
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
        const __m128i t0 = _mm_unpacklo_epi32(x[4 * g], x[4 * g + 1]);
        const __m128i t1 = _mm_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
        const __m128i t2 = _mm_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
        const __m128i t3 = _mm_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
        const __m128i words[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                                  _mm_unpackhi_epi64(t1, t3)};
        for (int j = 0; j < 4; ++j) {
            const std::size_t at = BlockLength * static_cast<std::size_t>(j) + 16 * static_cast<std::size_t>(g);
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(data, words[j]));
        }
    }
}

#undef KELVANE_AVX2
#undef KELVANE_SSSE3

struct CpuFeatures {
    bool avx2;
    bool ssse3;
};

const CpuFeatures& Cpu() {
    static const CpuFeatures features{__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("ssse3") != 0};
    return features;
}

#endif  // KELVANE_CHACHA20_X86

}  // namespace

std::uint32_t ChaCha20Util::RotateLeft(std::uint32_t value, int bits) {
    const unsigned shift = static_cast<unsigned>(bits) & 31u;
    return (value << shift) | (value >> ((0u - shift) & 31u));
}

void ChaCha20Util::ChaCha20Quarter(std::span<std::uint32_t, 16> x, int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = RotateLeft(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = RotateLeft(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = RotateLeft(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = RotateLeft(x[b] ^ x[c], 7);
}

void ChaCha20Util::ScalarBlocks(const std::uint32_t* initial, const std::uint8_t* in, std::uint8_t* out,
                                std::size_t length) {
    std::array<std::uint32_t, 16> state;
    std::copy_n(initial, state.size(), state.begin());
    for (std::size_t position = 0; position < length; position += BlockLength) {
        std::array<std::uint32_t, 16> x = state;
        for (int round = 0; round < 10; ++round) {
            ChaCha20Quarter(x, 0, 4, 8, 12);
            ChaCha20Quarter(x, 1, 5, 9, 13);
            ChaCha20Quarter(x, 2, 6, 10, 14);
            ChaCha20Quarter(x, 3, 7, 11, 15);
            ChaCha20Quarter(x, 0, 5, 10, 15);
            ChaCha20Quarter(x, 1, 6, 11, 12);
            ChaCha20Quarter(x, 2, 7, 8, 13);
            ChaCha20Quarter(x, 3, 4, 9, 14);
        }
        std::array<std::uint8_t, BlockLength> keystream;
        for (std::size_t i = 0; i < x.size(); ++i) StoreLe32(keystream.data() + 4 * i, x[i] + state[i]);
        const std::size_t count = std::min(BlockLength, length - position);
        for (std::size_t k = 0; k < count; ++k) out[position + k] = in[position + k] ^ keystream[k];
        ++state[12];
    }
}

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Transform(std::span<const std::uint8_t> data,
                                                          std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> nonce) {
    // The output grows piece by piece, so the bytes it zero-fills are still in cache when the keystream XOR
    // overwrites them. Pieces are whole blocks; each continues the block counter.
    constexpr std::size_t PieceLength = 16 * 1024;
    std::vector<std::uint8_t> output;
    output.reserve(data.size());
    for (std::size_t position = 0; position < data.size(); position += PieceLength) {
        const std::size_t length = std::min(PieceLength, data.size() - position);
        output.resize(position + length);
        const auto firstBlock = static_cast<std::uint32_t>(position / BlockLength);
        ChaCha20Transform(data.subspan(position, length), key, nonce, firstBlock, std::span(output).subspan(position));
    }
    return output;
}

void ChaCha20Util::ChaCha20Transform(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t> nonce, std::uint32_t firstBlock,
                                     std::span<std::uint8_t> output) {
    std::array<std::uint32_t, 16> state{0x61707865u, 0x3320646Eu, 0x79622D32u, 0x6B206574u};
    for (std::size_t i = 0; i < 8; ++i) state[4 + i] = LoadLe32(key.data() + 4 * i);
    state[12] = firstBlock;
    for (std::size_t i = 0; i < 3; ++i) state[13 + i] = LoadLe32(nonce.data() + 4 * i);

    const std::uint8_t* in = data.data();
    std::uint8_t* out = output.data();
    std::size_t remaining = data.size();
#if KELVANE_CHACHA20_X86
    const CpuFeatures& cpu = Cpu();
    for (; cpu.avx2 && remaining >= 8 * BlockLength; remaining -= 8 * BlockLength) {
        Blocks8x(state.data(), in, out);
        state[12] += 8;
        in += 8 * BlockLength;
        out += 8 * BlockLength;
    }
    for (; cpu.ssse3 && remaining >= 4 * BlockLength; remaining -= 4 * BlockLength) {
        Blocks4x(state.data(), in, out);
        state[12] += 4;
        in += 4 * BlockLength;
        out += 4 * BlockLength;
    }
#endif
    ScalarBlocks(state.data(), in, out, remaining);
}

void ChaCha20Util::ValidateKeyAndNonce(NullableBytes key, NullableBytes nonce) {
    if (!key) throw ArgumentNullException("ChaCha20 key cannot be null", "key");
    if (!nonce) throw ArgumentNullException("ChaCha20 nonce cannot be null", "nonce");
    if (key->size() != KeyLength) {
        throw ArgumentException(fmt::format("ChaCha20 requires a 32-byte key, got {0} bytes", key->size()), "key");
    }
    if (nonce->size() != NonceLength) {
        throw ArgumentException(fmt::format("ChaCha20 requires a 12-byte nonce, got {0} bytes", nonce->size()),
                                "nonce");
    }
}

std::span<const std::uint8_t> ChaCha20Util::ValidateInput(NullableBytes input, const char* paramName,
                                                        NullableBytes key, NullableBytes nonce) {
    ValidateKeyAndNonce(key, nonce);
    if (!input) throw ArgumentNullException(fmt::format("{0} cannot be null", paramName), paramName);
    return *input;
}

void ChaCha20Util::TransformInto(std::span<const std::uint8_t> input, NullableBytes key, NullableBytes nonce,
                                 std::span<std::uint8_t> output) {
    if (output.size() != input.size()) {
        throw ArgumentException(
            fmt::format("The output buffer holds {0} bytes; it must have the input's length, {1}", output.size(),
                        input.size()),
            "output");
    }
    ChaCha20Transform(input, *key, *nonce, 0, output);
}

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Encrypt(NullableBytes data, NullableBytes key, NullableBytes nonce) {
    return ChaCha20Transform(ValidateInput(data, "data", key, nonce), *key, *nonce);
}

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Decrypt(NullableBytes encryptedData, NullableBytes key,
                                                        NullableBytes nonce) {
    return ChaCha20Transform(ValidateInput(encryptedData, "encryptedData", key, nonce), *key, *nonce);
}

void ChaCha20Util::ChaCha20Encrypt(NullableBytes data, NullableBytes key, NullableBytes nonce,
                                   std::span<std::uint8_t> output) {
    TransformInto(ValidateInput(data, "data", key, nonce), key, nonce, output);
}

void ChaCha20Util::ChaCha20Decrypt(NullableBytes encryptedData, NullableBytes key, NullableBytes nonce,
                                   std::span<std::uint8_t> output) {
    TransformInto(ValidateInput(encryptedData, "encryptedData", key, nonce), key, nonce, output);
}

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Decrypt(const std::filesystem::path& filePath, NullableBytes key,
                                                        NullableBytes nonce) {
    ValidateKeyAndNonce(key, nonce);
    std::vector<std::uint8_t> contents = Zeltra::ReadAll(filePath);
    // The file's bytes are transformed where they were read: the result is the only allocation.
    ChaCha20Transform(contents, *key, *nonce, 0, contents);
    return contents;
}

}  // namespace Kelvane::Core::Encrypt::Shared
