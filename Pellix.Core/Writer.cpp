#include "Pellix.Core/Writer.h"

#include <climits>
#include <string>

#include "Pellix.Core/Utf.h"

namespace Pellix::Core {

void Writer::Write(const char16_t* value) {
    if (value == nullptr) {
        WriteNullCollectionHeader();
    } else {
        // The explicit view selects the u16string_view overload; passing the pointer itself would
        // call this function again.
        Write(std::u16string_view(value));
    }
}

void Writer::Write(std::string_view utf8) {
    // Each UTF-8 byte gives at most one code unit. With room for that in the array storage the text is
    // transcoded in one pass and the header gets the count after; otherwise the count comes first.
    constexpr std::size_t MaxUnits = (static_cast<std::size_t>(INT32_MAX) - 4) / sizeof(char16_t);
    // Keeps 4 + 2 * size within INT32_MAX. Longer text is not refused yet, since multi-byte
    // characters may still bring its unit count under the limit.
    if (utf8.size() <= MaxUnits) {
        // For the two bytes of U+00E9 this asks for 8 bytes, stores one unit and commits 6.
        if (std::uint8_t* space = ArraySpace(4 + sizeof(char16_t) * utf8.size())) {
            const std::size_t units = Utf::EncodeUtf16Le(utf8, space + 4);
            Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(units)));
            Commit(4 + sizeof(char16_t) * units);
            return;
        }
    }
    const std::size_t units = Utf::Utf16Length(utf8);
    // Throws before anything is reserved if header and units would exceed INT32_MAX bytes, so the
    // cast of units below cannot overflow.
    const std::size_t bytes = RunByteCount(units, sizeof(char16_t));
    std::uint8_t* space = Reserve(bytes + 4);
    Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(units)));
    Utf::EncodeUtf16Le(utf8, space + 4);
    Commit(bytes + 4);
}

void Writer::Write(const char* utf8) {
    if (utf8 == nullptr) {
        WriteNullCollectionHeader();
    } else {
        Write(std::string_view(utf8));
    }
}

void Writer::WriteUtf8(std::string_view utf8) {
    const std::size_t bytes = RunByteCount(utf8.size(), 1);
    std::uint8_t* space = Reserve(bytes + 4);
    Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(bytes)));
    // An empty view may hold a null pointer, which memcpy must not receive even for zero bytes.
    if (bytes != 0) {
        std::memcpy(space + 4, utf8.data(), bytes);
    }
    Commit(bytes + 4);
}

void Writer::WriteUtf8(const char* utf8) {
    if (utf8 == nullptr) {
        WriteNullCollectionHeader();
    } else {
        WriteUtf8(std::string_view(utf8));
    }
}

void Writer::WriteUtf8(std::u16string_view value) {
    const auto unitAt = [value](std::size_t i) { return static_cast<char32_t>(value[i]); };
    // Measuring and encoding decode through the same unitAt, so the sizes agree: a surrogate pair
    // takes 4 bytes, an unpaired surrogate 3 as U+FFFD.
    const std::size_t bytes = RunByteCount(Utf::Utf8LengthOfUtf16(unitAt, value.size()), 1);
    std::uint8_t* space = Reserve(bytes + 4);
    Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(bytes)));
    Utf::EncodeUtf8(unitAt, value.size(), space + 4);
    Commit(bytes + 4);
}

void Writer::WriteUtf8(const char16_t* value) {
    if (value == nullptr) {
        WriteNullCollectionHeader();
    } else {
        WriteUtf8(std::u16string_view(value));
    }
}

void Writer::AdvanceThroughInterface(std::int32_t count) {
    _bufferWriter->GetSpan(count);  // a negative count fails here
    _bufferWriter->Advance(count);
}

std::uint8_t* Writer::ReserveThroughInterface(std::size_t byteCount) {
    if (byteCount > static_cast<std::size_t>(INT_MAX)) {
        throw ArgumentOutOfRangeError(
            "A single write of " + std::to_string(byteCount) + " bytes exceeds the limit of 2147483647 bytes.", "size");
    }
    const std::span<std::uint8_t> space = _bufferWriter->GetSpan(static_cast<std::int32_t>(byteCount));
    if (space.size() < byteCount) {
        throw InvalidOperationError("The buffer writer returned " + std::to_string(space.size()) + " bytes of space; " +
                                    std::to_string(byteCount) + " were asked for.");
    }
    return space.data();
}

void Writer::ThrowCountTooLarge(std::size_t count) {
    throw ArgumentOutOfRangeError(
        "A collection of " + std::to_string(count) + " elements exceeds the limit of 2147483647 elements.", "count");
}

void Writer::ThrowRunTooLarge(std::size_t count, std::size_t elementSize) {
    // A count above INT32_MAX is reported as too many elements; 1000000000 elements of 4 bytes
    // pass this check and are reported as too many bytes.
    CheckCount(count);
    throw ArgumentOutOfRangeError("A run of " + std::to_string(count) + " elements of " + std::to_string(elementSize) +
                                      " bytes exceeds the limit of 2147483647 bytes.",
                                  "count");
}

void Writer::ThrowCountChanged() {
    throw InvalidOperationError("The collection yielded a different number of elements than its count.");
}

void Writer::ThrowNotCommitted(std::int32_t position, std::size_t byteCount, std::int32_t written) {
    if (position < 0 || position > written) {
        throw ArgumentOutOfRangeError("Position " + std::to_string(position) +
                                          " lies outside the written bytes (0 to " + std::to_string(written) + ").",
                                      "oldPos");
    }
    if (static_cast<std::size_t>(written - position) < byteCount) {
        throw ArgumentError("Only " + std::to_string(written - position) + " written bytes follow position " +
                                std::to_string(position) + "; " + std::to_string(byteCount) + " are needed.",
                            "oldPos");
    }
    throw ArgumentError("Position " + std::to_string(position) + " is not a committed position.", "oldPos");
}

}  // namespace Pellix::Core
