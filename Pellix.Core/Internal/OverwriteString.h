#pragma once
// A string set to count characters that fill(data) then writes, in one pass: with the standard library's
// resize_and_overwrite (C++23) the characters are not zero-filled first; built as C++20 the string is resized
// (new characters zero-filled) and fill overwrites them.

#include <cstddef>
#include <string>

namespace Pellix::Core::Internal {

template <class S, class Fill>
[[gnu::always_inline]] inline void OverwriteString(S& text, std::size_t count, Fill&& fill) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    // The size handed to the operation may exceed count where the library grew the storage further; count is
    // what is written and kept.
    text.resize_and_overwrite(count, [&fill, count](typename S::value_type* data, std::size_t) {
        fill(data);
        return count;
    });
#else
    text.resize(count);
    fill(text.data());
#endif
}

}  // namespace Pellix::Core::Internal
