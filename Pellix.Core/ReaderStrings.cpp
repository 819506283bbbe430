// The Reader's string reads. Built as C++23 where the compiler has it (Pellix.Core/CMakeLists.txt), so that a new
// string is made at its length without a zero-fill first (Internal/OverwriteString.h); the headers stay C++20.

#include <string>

#include "Pellix.Core/Internal/OverwriteString.h"
#include "Pellix.Core/Internal/ShortCopy.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Utf.h"

namespace Pellix::Core {

// In the caller's storage when it is large enough, otherwise in new storage of the string's length (nothing of the
// old string copied); then one block copy from the data.
template <class S, class T>
void Reader::FillString(std::optional<S>& value, const Images<T>& images) {
    if (!value || value->capacity() < images.Count) {
        value.emplace();
    }
    Internal::OverwriteString(*value, images.Count, [&images](T* units) {
        if constexpr (Internal::IsRawLoad<T>) {
            Internal::CopyShortBytes(reinterpret_cast<std::uint8_t*>(units), images.Bytes, images.Count * sizeof(T));
        } else {
            Internal::LoadRun(units, images.Bytes, images.Count);
        }
    });
}

void Reader::Read(std::optional<std::u16string>& value) {
    std::int32_t count = 0;
    if (!ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    FillString(value, TakeImages<char16_t>(count));
}

void Reader::ReadStringSlice(std::optional<std::u16string>& value) {
    std::int32_t length = 0;
    Peak(length);
    if (length < 4 || static_cast<std::size_t>(length) > _data.size()) {
        ThrowBadSliceLength(length, _data.size());
    }
    const std::size_t content = static_cast<std::size_t>(length) - 4;
    const std::uint8_t* at = _data.data() + 4;
    if (content == 0 || at[0] == TypeCollector::NullCollection) {
        value.reset();
    } else {
        if (content < 4) {
            ThrowTooShort(4, content);
        }
        const std::int32_t count = TypeCollector::DecodeCollectionHeader(Internal::LoadImage<std::uint32_t>(at));
        if (static_cast<std::size_t>(count) > (content - 4) / sizeof(char16_t)) {
            ThrowCountTooLarge(count, sizeof(char16_t), content - 4);
        }
        FillString(value, Images<char16_t>{at + 4, static_cast<std::size_t>(count)});
    }
    _data = _data.subspan(static_cast<std::size_t>(length));
}

// Flattened: the slice read and its fill inline into the loop (a call per string is a measurable share of a list
// of short strings).
[[gnu::flatten]] void Reader::ReadStringSlices(std::span<std::optional<std::u16string>> values) {
    for (auto& value : values) {
        ReadStringSlice(value);
    }
}

void Reader::Read(std::optional<std::string>& value) {
    std::int32_t count = 0;
    if (!ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    const auto units = TakeImages<char16_t>(count);
    // Made in the caller's string (its storage kept), as the other string reads. An ASCII prefix takes one byte per
    // code unit; the rest, if any, is measured and transcoded after it.
    if (!value) {
        value.emplace();
    }
    std::string& text = *value;
    std::size_t ascii = 0;
    Internal::OverwriteString(text, units.Count,
                              [&](char* bytes) { ascii = Utf::NarrowAscii(units.Bytes, units.Count, bytes); });
    if (ascii != units.Count) {
        const auto unitAt = [rest = units.begin() + static_cast<std::ptrdiff_t>(ascii)](std::size_t i) {
            return static_cast<char32_t>(rest[static_cast<std::ptrdiff_t>(i)]);
        };
        const std::size_t restCount = units.Count - ascii;
        text.resize(ascii + Utf::Utf8LengthOfUtf16(unitAt, restCount));
        Utf::EncodeUtf8(unitAt, restCount, reinterpret_cast<std::uint8_t*>(text.data()) + ascii);
    }
}

void Reader::ReadUtf8(std::optional<std::string>& value) {
    std::int32_t count = 0;
    if (!ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    FillString(value, TakeImages<char>(count));
}

}  // namespace Pellix::Core
