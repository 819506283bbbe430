#include "Pellix.Core/Reader.h"

#include <string>

namespace Pellix::Core {

void Reader::Advance(std::int32_t count) {
    Require(static_cast<std::uint32_t>(count));
    // subspan does no check of its own and is undefined for an offset past the end, so Require has
    // to run first.
    _data = _data.subspan(static_cast<std::uint32_t>(count));
}

void Reader::GetBytes(std::int32_t length, std::span<const std::uint8_t>& bytes) {
    Require(static_cast<std::uint32_t>(length));
    // Set only after the check, so a failed call leaves the caller's view as it was.
    bytes = _data.first(static_cast<std::uint32_t>(length));
    _data = _data.subspan(bytes.size());
}

void Reader::ThrowBadSliceLength(std::int32_t length, std::size_t remaining) {
    throw ArgumentOutOfRangeError("Slice length " + std::to_string(length) +
                                      " is impossible: it must be at least 4 and at most the " +
                                      std::to_string(remaining) + " remaining bytes.",
                                  "length");
}

void Reader::ThrowEndOfData() { throw IndexOutOfRangeError("The Pellix data ended where one more byte was expected."); }

void Reader::ThrowTooShort(std::size_t needed, std::size_t remaining) {
    throw ArgumentOutOfRangeError("The Pellix data ended early: " + std::to_string(needed) +
                                      " bytes are needed but only " + std::to_string(remaining) + " remain.",
                                  "length");
}

void Reader::ThrowCountTooLarge(std::int32_t count, std::size_t elementSize, std::size_t remaining) {
    throw ArgumentOutOfRangeError("The Pellix data ended early: " + std::to_string(count) + " elements of " +
                                      std::to_string(elementSize) + " bytes do not fit the " +
                                      std::to_string(remaining) + " remaining bytes.",
                                  "length");
}

void Reader::ThrowDuplicateKey() { throw ArgumentError("An item with the same key has already been added.", "key"); }

}  // namespace Pellix::Core
