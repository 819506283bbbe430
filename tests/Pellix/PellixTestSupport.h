#pragma once
// Byte helpers shared by the Pellix tests.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/Writer.h"

namespace PellixTest {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector Bytes(std::initializer_list<int> values) {
    ByteVector bytes;
    for (int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

inline ByteVector Concat(std::initializer_list<ByteVector> parts) {
    ByteVector bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// The bytes that write(writer) produces in a fresh buffer.
template <class Write>
ByteVector Written(Write&& write) {
    Pellix::Core::PellixArrayBufferWriter buffer(16);
    Pellix::Core::Writer writer(buffer);
    write(writer);
    const auto span = buffer.WrittenSpan();
    return {span.begin(), span.end()};
}

} // namespace PellixTest
