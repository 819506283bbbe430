#pragma once
// The byte level shared by assembly and metadata images: a 4-byte magic, a little-endian u32 format version, then
// fields of u8, u32 and length-prefixed byte strings (u32 length, then the bytes). The reader checks every length
// against the bytes left and raises BadImageFormatException naming the field; it never reads past the end.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Kelvane::Interpreter {

class ImageWriter {
public:
    ImageWriter(std::string_view magic, std::uint32_t version);

    void U8(std::uint8_t value);
    void U32(std::uint32_t value);
    void Bytes(std::span<const std::uint8_t> bytes);
    void String(std::string_view text);

    std::vector<std::uint8_t> Take() { return std::move(_bytes); }

private:
    std::vector<std::uint8_t> _bytes;
};

class ImageReader {
public:
    // Checks the magic and the version; `kind` names the image in errors ("assembly image").
    ImageReader(std::span<const std::uint8_t> bytes, std::string_view magic, std::uint32_t version,
                std::string_view kind);

    std::uint8_t U8(std::string_view field);
    std::uint32_t U32(std::string_view field);
    // A count of entries that each take at least minEntryBytes: refused when the bytes left cannot hold it.
    std::uint32_t Count(std::string_view field, std::size_t minEntryBytes);
    std::span<const std::uint8_t> Bytes(std::string_view field);
    // A name: non-empty UTF-8 of printable characters without spaces, at most 1024 bytes.
    std::string Name(std::string_view field);
    // A text: UTF-8 without control characters, at most 1024 bytes, possibly empty.
    std::string Text(std::string_view field);
    // Raises unless every byte has been read.
    void ExpectEnd();

    [[noreturn]] void Fail(std::string_view what) const;

private:
    std::span<const std::uint8_t> Take(std::size_t count, std::string_view field);

    std::span<const std::uint8_t> _bytes;
    std::size_t _offset = 0;
    std::string _kind;
};

}  // namespace Kelvane::Interpreter
