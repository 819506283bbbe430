#pragma once
// Copies of short runs inline, for the strings of a few dozen characters a call to memcpy costs most on. A run
// of random length costs one branch that depends on it (16 to 32, 33 to 64 bytes or longer), not one per 16 bytes;
// every move goes through a register (SSE2 on x86-64, two 64-bit words elsewhere).

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pellix::Core::Internal {

// Sixteen bytes held in a register.
class Chunk16 {
public:
    static Chunk16 Load(const std::uint8_t* from) noexcept {
        Chunk16 chunk;
#if defined(__SSE2__)
        chunk._bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
#else
        std::memcpy(chunk._words, from, 16);
#endif
        return chunk;
    }
    void Store(std::uint8_t* to) const noexcept {
#if defined(__SSE2__)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _bits);
#else
        std::memcpy(to, _words, 16);
#endif
    }

private:
#if defined(__SSE2__)
    __m128i _bits;
#else
    std::uint64_t _words[2];
#endif
};

// N bytes (a multiple of 16) at a time: all loaded, then all stored.
template <std::size_t N>
inline void CopyBlock(std::uint8_t* destination, const std::uint8_t* from) noexcept {
    Chunk16 chunks[N / 16];
    for (std::size_t i = 0; i < N / 16; ++i) {
        chunks[i] = Chunk16::Load(from + 16 * i);
    }
    for (std::size_t i = 0; i < N / 16; ++i) {
        chunks[i].Store(destination + 16 * i);
    }
}

// N bytes from the front and N from the back of count (N <= count <= 2N) bytes, overlapping in the middle.
template <std::size_t N>
inline void CopyEnds(std::uint8_t* destination, const std::uint8_t* from, std::size_t count) noexcept {
    Chunk16 front[N / 16];
    Chunk16 back[N / 16];
    for (std::size_t i = 0; i < N / 16; ++i) {
        front[i] = Chunk16::Load(from + 16 * i);
        back[i] = Chunk16::Load(from + count - N + 16 * i);
    }
    for (std::size_t i = 0; i < N / 16; ++i) {
        front[i].Store(destination + 16 * i);
        back[i].Store(destination + count - N + 16 * i);
    }
}

// count bytes from source to destination (not overlapping); runs under 16 or over 256 bytes go to memcpy.
inline void CopyShortBytes(std::uint8_t* destination, const void* source, std::size_t count) noexcept {
    const auto* from = static_cast<const std::uint8_t*>(source);
    if (count < 16 || count > 256) {
        if (count != 0) {
            std::memcpy(destination, from, count);
        }
        return;
    }
    if (count <= 32) {
        CopyEnds<16>(destination, from, count);
        return;
    }
    if (count <= 64) {
        CopyEnds<32>(destination, from, count);
        return;
    }
    for (std::size_t at = 0; at + 64 < count; at += 64) {
        CopyBlock<64>(destination + at, from + at);
    }
    CopyBlock<64>(destination + count - 64, from + count - 64);
}

}  // namespace Pellix::Core::Internal
