#include "Platform/Interpreter/ImageBytes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "Platform/Interpreter/BadImageFormatException.h"

namespace Kelvane::Interpreter {

namespace {
constexpr std::size_t MaxNameBytes = 1024;
}

ImageWriter::ImageWriter(std::string_view magic, std::uint32_t version) {
    _bytes.assign(magic.begin(), magic.end());
    U32(version);
}

void ImageWriter::U8(std::uint8_t value) { _bytes.push_back(value); }

void ImageWriter::U32(std::uint32_t value) {
    // Shifts instead of copying memory, so the layout does not depend on the host's byte order:
    // 0x01020304 is stored as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) _bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void ImageWriter::Bytes(std::span<const std::uint8_t> bytes) {
    U32(static_cast<std::uint32_t>(bytes.size()));
    _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
}

void ImageWriter::String(std::string_view text) {
    Bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

ImageReader::ImageReader(std::span<const std::uint8_t> bytes, std::string_view magic, std::uint32_t version,
                         std::string_view kind)
    : _bytes(bytes), _kind(kind) {
    // The size is tested first so that memcmp cannot run past a short input.
    if (bytes.size() < magic.size() || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        Fail(fmt::format("it does not start with the {} magic '{}'", _kind, magic));
    }
    _offset = magic.size();
    const std::uint32_t found = U32("format version");
    if (found != version) Fail(fmt::format("format version {} is not supported (expected {})", found, version));
}

std::span<const std::uint8_t> ImageReader::Take(std::size_t count, std::string_view field) {
    // Compares with what is left rather than adding count to _offset, a sum that could wrap.
    // _offset never exceeds the size, so the subtraction cannot underflow.
    if (count > _bytes.size() - _offset) {
        Fail(fmt::format("{} needs {} bytes at offset {}, but only {} are left", field, count, _offset,
                         _bytes.size() - _offset));
    }
    const auto taken = _bytes.subspan(_offset, count);
    _offset += count;
    return taken;
}

std::uint8_t ImageReader::U8(std::string_view field) { return Take(1, field)[0]; }

std::uint32_t ImageReader::U32(std::string_view field) {
    const auto bytes = Take(4, field);
    std::uint32_t value = 0;
    // Starts at the last byte, the most significant one: 04 03 02 01 gives back 0x01020304.
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(i)];
    return value;
}

std::uint32_t ImageReader::Count(std::string_view field, std::size_t minEntryBytes) {
    const std::uint32_t count = U32(field);
    // The product is taken in 64 bits, because 0x40000000 entries of 4 bytes would wrap to 0 in
    // 32. With 30 bytes left, a count of 5 entries of at least 8 bytes is refused, since 40 > 30.
    if (static_cast<std::uint64_t>(count) * minEntryBytes > _bytes.size() - _offset) {
        Fail(fmt::format("{} of {} cannot fit in the {} bytes left", field, count, _bytes.size() - _offset));
    }
    return count;
}

std::span<const std::uint8_t> ImageReader::Bytes(std::string_view field) {
    const std::uint32_t length = U32(field);
    // The span is a view into the image, valid only as long as the image's bytes are.
    return Take(length, field);
}

std::string ImageReader::Name(std::string_view field) {
    const auto bytes = Bytes(field);
    if (bytes.empty()) Fail(fmt::format("{} is empty", field));
    if (bytes.size() > MaxNameBytes) Fail(fmt::format("{} is longer than {} bytes", field, MaxNameBytes));
    const bool printable =
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b > 0x20 && b != 0x7F; });
    if (!printable) Fail(fmt::format("{} holds spaces or control characters", field));
    return {bytes.begin(), bytes.end()};
}

std::string ImageReader::Text(std::string_view field) {
    const auto bytes = Bytes(field);
    if (bytes.size() > MaxNameBytes) Fail(fmt::format("{} is longer than {} bytes", field, MaxNameBytes));
    // Unlike in Name, the space (0x20) is allowed; tabs and line breaks lie below it and are
    // refused.
    const bool clean = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x20 && b != 0x7F; });
    if (!clean) Fail(fmt::format("{} holds control characters", field));
    return {bytes.begin(), bytes.end()};
}

void ImageReader::ExpectEnd() {
    if (_offset != _bytes.size()) Fail(fmt::format("{} bytes follow the end of the image", _bytes.size() - _offset));
}

void ImageReader::Fail(std::string_view what) const {
    throw BadImageFormatException(fmt::format("The {} is malformed: {}.", _kind, what));
}

}  // namespace Kelvane::Interpreter
