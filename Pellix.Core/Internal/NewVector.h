#pragma once
// A new vector built straight from the images of its elements: one pass over memory, no zero-fill first. The
// copy loop is the library's own (the range constructor). Built by GCC for x86-64, the construction also exists
// compiled for AVX-512 and for AVX2, and the widest one the CPU (and its operating system) supports runs for
// long runs, chosen once at run time: the baseline 16-byte loop lags a block copy into new memory.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Pellix.Core/Internal/ByteImage.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PELLIX_WIDE_COPY 1
#else
#define PELLIX_WIDE_COPY 0
#endif

namespace Pellix::Core::Internal {

template <class T>
std::vector<T> VectorOfImages(const std::uint8_t* images, std::size_t count) {
    return std::vector<T>(ImageIterator<T>(images), ImageIterator<T>(images + count * sizeof(T)));
}

#if PELLIX_WIDE_COPY
// The same construction with the whole loop compiled for the wider registers.
template <class T>
[[gnu::target("avx512f,avx512bw,avx512vl,prefer-vector-width=512"), gnu::flatten]] std::vector<T> VectorOfImagesAvx512(
    const std::uint8_t* images, std::size_t count) {
    return std::vector<T>(ImageIterator<T>(images), ImageIterator<T>(images + count * sizeof(T)));
}

template <class T>
[[gnu::target("avx2"), gnu::flatten]] std::vector<T> VectorOfImagesAvx2(const std::uint8_t* images, std::size_t count) {
    return std::vector<T>(ImageIterator<T>(images), ImageIterator<T>(images + count * sizeof(T)));
}

enum class CopyWidth { Baseline, Avx2, Avx512 };

inline CopyWidth WidestCopy() noexcept {
    static const CopyWidth widest = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl")) {
            return CopyWidth::Avx512;
        }
        return __builtin_cpu_supports("avx2") ? CopyWidth::Avx2 : CopyWidth::Baseline;
    }();
    return widest;
}
#endif

template <class T>
std::vector<T> NewVector(const std::uint8_t* images, std::size_t count) {
    constexpr std::size_t WideFrom = 4096;  // bytes; below, the choice costs more than it saves
    // Images that are the elements' own bytes, aligned as the elements are: the library's copy of a pointer range
    // (memmove; the C library's block copy of long runs), never read through a T.
    if constexpr (IsRawImage<T> && std::is_trivially_copyable_v<T>) {
        if (count * sizeof(T) >= WideFrom && reinterpret_cast<std::uintptr_t>(images) % alignof(T) == 0) {
            const auto* first = reinterpret_cast<const T*>(images);
            return std::vector<T>(first, first + count);
        }
    }
#if PELLIX_WIDE_COPY
    if (count * sizeof(T) >= WideFrom) {
        switch (WidestCopy()) {
            case CopyWidth::Avx512: return VectorOfImagesAvx512<T>(images, count);
            case CopyWidth::Avx2: return VectorOfImagesAvx2<T>(images, count);
            case CopyWidth::Baseline: break;
        }
    }
#endif
    return VectorOfImages<T>(images, count);
}

}  // namespace Pellix::Core::Internal
