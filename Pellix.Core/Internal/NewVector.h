#pragma once
// A new vector built straight from the images of its elements: one pass over memory, no zero-fill first. The
// copy loop is the library's own (the range constructor); on x86-64 CPUs with AVX2 a copy of it built for that
// instruction set runs instead, chosen at run time, since the baseline 16-byte loop lags a block copy on long
// runs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Pellix.Core/Internal/ByteImage.h"

#if defined(__x86_64__) && defined(__GNUC__)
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
// The same construction with the whole loop compiled for AVX2.
template <class T>
[[gnu::target("avx2"), gnu::flatten]] std::vector<T> VectorOfImagesAvx2(const std::uint8_t* images, std::size_t count) {
    return std::vector<T>(ImageIterator<T>(images), ImageIterator<T>(images + count * sizeof(T)));
}

inline bool HasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <class T>
std::vector<T> NewVector(const std::uint8_t* images, std::size_t count) {
#if PELLIX_WIDE_COPY
    constexpr std::size_t WideFrom = 4096;  // bytes; below, the choice costs more than it saves
    if (count * sizeof(T) >= WideFrom && HasAvx2()) {
        return VectorOfImagesAvx2<T>(images, count);
    }
#endif
    return VectorOfImages<T>(images, count);
}

} // namespace Pellix::Core::Internal
