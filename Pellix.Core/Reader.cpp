/*
 * Holds the reading cursor's raw byte moves, its reads into std::string and the throwing helpers
 * that the header's inline reads call once a check has failed. The byte moves and the element
 * blocks are checked against the remaining bytes before the view shrinks.
 */
#include "Pellix.Core/Reader.h"

#include <string>

#include "Pellix.Core/Utf.h"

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
    throw ArgumentOutOfRangeError("Slice length " + std::to_string(length) + " is impossible: it must be at least 4 and at most the " +
                                      std::to_string(remaining) + " remaining bytes.",
                                  "length");
}

void Reader::Read(std::optional<std::string>& value) {
    std::int32_t count = 0;
    if (!ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    const auto units = TakeImages<char16_t>(count);
    // An ASCII prefix takes one byte per code unit; the rest, if any, is measured and transcoded after it.
    std::string text(units.Count, '\0');
    const std::size_t ascii = Utf::NarrowAscii(units.Bytes, units.Count, text.data());
    if (ascii != units.Count) {
        // Index 0 here is the first unit that is not ASCII; the iterator is copied into the
        // lambda.
        const auto unitAt = [rest = units.begin() + static_cast<std::ptrdiff_t>(ascii)](std::size_t i) {
            return static_cast<char32_t>(rest[static_cast<std::ptrdiff_t>(i)]);
        };
        const std::size_t restCount = units.Count - ascii;
        // Never shrinks the string, since UTF-8 needs at least one byte per unit, and the narrowed
        // prefix survives. For the units 0061 00E9 the text starts at size 2, ascii is 1 and the
        // new size is 1 + 2 = 3.
        text.resize(ascii + Utf::Utf8LengthOfUtf16(unitAt, restCount));
        Utf::EncodeUtf8(unitAt, restCount, reinterpret_cast<std::uint8_t*>(text.data()) + ascii);
    }
    // Assigned last: if the units do not fit the remaining bytes, the caller's old string is still
    // there.
    value = std::move(text);
}

void Reader::ReadUtf8(std::optional<std::string>& value) {
    std::int32_t count = 0;
    if (!ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    // The bytes are copied unchanged, malformed sequences included, and the caller's storage is
    // reused when its capacity is enough.
    FillString(value, TakeImages<char>(count));
}

void Reader::ThrowEndOfData() {
    throw IndexOutOfRangeError("The Pellix data ended where one more byte was expected.");
}

void Reader::ThrowTooShort(std::size_t needed, std::size_t remaining) {
    throw ArgumentOutOfRangeError("The Pellix data ended early: " + std::to_string(needed) + " bytes are needed but only " +
                                      std::to_string(remaining) + " remain.",
                                  "length");
}

void Reader::ThrowCountTooLarge(std::int32_t count, std::size_t elementSize, std::size_t remaining) {
    throw ArgumentOutOfRangeError("The Pellix data ended early: " + std::to_string(count) + " elements of " +
                                      std::to_string(elementSize) + " bytes do not fit the " + std::to_string(remaining) +
                                      " remaining bytes.",
                                  "length");
}

void Reader::ThrowDuplicateKey() {
    throw ArgumentError("An item with the same key has already been added.", "key");
}

} // namespace Pellix::Core
