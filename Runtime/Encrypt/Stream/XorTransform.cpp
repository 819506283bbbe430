/*
 * XORs a buffer in place with a repeating key, so the same call both applies and removes the
 * layer. XorAtOffset turns the file offset into a position in the key, then either walks the key
 * itself or first builds a longer run of it on the stack. Both paths go through XorRepeating,
 * which cuts the work into contiguous stretches, and XorBytes, which picks the AVX2 or the
 * portable loop. Nothing carries over between calls but the CPU check, so pieces of a file may
 * come in any order if each passes its own offset.
 */
#include "Runtime/Encrypt/Stream/XorTransform.h"

#include <algorithm>
#include <cstring>

#include "Platform/Errors/Exceptions.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KELVANE_XOR_X86 1
#endif

namespace Kelvane::Core::Encrypt {

namespace {

// Short keys are repeated into a pattern of whole key periods at least this long, so the inner loop runs over
// long stretches whatever the key length; longer keys are used as they are.
constexpr std::size_t PatternLength = 1024;

void XorBytesPortable(std::uint8_t* data, const std::uint8_t* key, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) data[i] ^= key[i];
}

#if KELVANE_XOR_X86

// The target attribute enables AVX2 for this function alone, so it may run only after the CPU
// check in XorBytes.
__attribute__((target("avx2"))) void XorBytesAvx2(std::uint8_t* data, const std::uint8_t* key, std::size_t count) {
    std::size_t i = 0;
    // For 200 bytes this takes one round of 128, the next loop two of 32, and the portable loop
    // the last 8. Loads are unaligned because the key pointer can start anywhere.
    for (; i + 128 <= count; i += 128) {
        for (std::size_t k = 0; k < 128; k += 32) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k));
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i + k), _mm256_xor_si256(d, s));
        }
    }
    for (; i + 32 <= count; i += 32) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), _mm256_xor_si256(d, s));
    }
    XorBytesPortable(data + i, key + i, count - i);
}

#endif

void XorBytes(std::uint8_t* data, const std::uint8_t* key, std::size_t count) {
#if KELVANE_XOR_X86
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    if (avx2) {
        XorBytesAvx2(data, key, count);
        return;
    }
#endif
    XorBytesPortable(data, key, count);
}

// data[i] ^= source[(start + i) mod period], one contiguous stretch of the source at a time.
void XorRepeating(std::span<std::uint8_t> data, const std::uint8_t* source, std::size_t period, std::size_t start) {
    std::size_t done = 0;
    while (done < data.size()) {
        // Needs start < period, or the stretch would be zero or wrap around. With period 5, start
        // 3 and 9 bytes, the stretches are 2, 5 and 2.
        const std::size_t count = std::min(period - start, data.size() - done);
        XorBytes(data.data() + done, source + start, count);
        done += count;
        start = 0;
    }
}

}  // namespace

void XorAtOffset(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> key, std::uint64_t fileOffset) {
    if (buffer.empty()) return;
    if (key.empty()) {
        throw InvalidOperationException(
            "The XOR key is missing or empty: XOR decryption needs a key of at least one byte. "
            "Check the XOR key configuration.");
    }
    // The remainder is taken in 64 bits before narrowing, so large offsets keep their key
    // position.
    const std::size_t start = static_cast<std::size_t>(fileOffset % key.size());
    // No pattern is needed when the key is long or the buffer ends before the key wraps.
    if (key.size() >= PatternLength || buffer.size() <= key.size() - start) {
        XorRepeating(buffer, key.data(), key.size(), start);
        return;
    }

    // The key rotated to `start`, then doubled up to whole periods covering min(buffer, PatternLength) bytes.
    alignas(64) std::uint8_t pattern[2 * PatternLength];
    const std::size_t wanted = std::min(buffer.size(), PatternLength);
    // Rounds up to whole periods so that wrapping stays in phase: a 300-byte key and a large
    // buffer give 1323 / 300 * 300 = 1200. The key is shorter than PatternLength here, so the
    // result fits the array.
    const std::size_t length = (wanted + key.size() - 1) / key.size() * key.size();
    // Key ABCDE with start 2 becomes CDEAB, which is why the last call starts at 0.
    std::memcpy(pattern, key.data() + start, key.size() - start);
    std::memcpy(pattern + key.size() - start, key.data(), start);
    for (std::size_t filled = key.size(); filled < length; filled *= 2) {
        std::memcpy(pattern + filled, pattern, std::min(filled, length - filled));
    }
    XorRepeating(buffer, pattern, length, 0);
}

void XorBuffer(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> key) { XorAtOffset(buffer, key, 0); }

}  // namespace Kelvane::Core::Encrypt
