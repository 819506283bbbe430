#pragma once
// The writing cursor: appends Pellix encodings to an IPellixBufferWriter. A small value passed by reference
// through every serializer call; its position is always the buffer's WrittenCount().
//
// C++ shapes of the format's values:
//  - absent vs present: std::optional<...> around a string, array, list or dictionary is absent when empty;
//    the bare container is always present (an empty one writes 80 00 00 00).
//  - arrays, lists and contiguous runs: std::vector<T>, std::span<T>, std::array<T, N> (one block copy);
//    any other sized range (std::deque, std::set, ...) is a counted collection written in enumeration order.
//  - dictionaries: std::map / std::unordered_map (or any map-like sized range) of plain keys and values.
//  - strings: std::u16string code units for the UTF-16 form, passed through unchanged (unpaired surrogates
//    included); std::string / const char* are UTF-8 text transcoded into the UTF-16 form (invalid UTF-8
//    becomes U+FFFD). WriteUtf8 writes the UTF-8 form.
//  - UTF-8 form: the header counts the UTF-8 bytes that follow, so any text survives a round trip; for text
//    below U+0080 that is also the character count.
//
// Every encoding asks the buffer once for its whole size and commits once; a failed write commits nothing.
// Over a PellixArrayBufferWriter the Writer works on the array storage directly (inline, no virtual calls),
// committing every write at once as the interface would, so WrittenCount() is always up to date.

#include <cstdint>
#include <cstring>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "Pellix.Core/IPellixBufferWriter.h"
#include "Pellix.Core/Internal/ArrayBuffer.h"
#include "Pellix.Core/Internal/ByteImage.h"
#include "Pellix.Core/Internal/SequenceConcepts.h"
#include "Pellix.Core/Internal/ShortCopy.h"
#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PlainValue.h"
#include "Pellix.Core/TypeCollector.h"

namespace Pellix::Core {

class Writer {
    IPellixBufferWriter* _bufferWriter;
    // The storage behind _bufferWriter when it is a PellixArrayBufferWriter, otherwise null.
    Internal::ArrayBuffer* _array;

public:
    // Cache of the polymorphic dispatch: the subtype serializer found last (held without its type; the
    // dispatch decides what it points to) and the run-time type handle it was found for.
    const void* CachedSerializer = nullptr;
    std::uintptr_t CachedTypeHandle = 0;

    // The Writer does not own the buffer.
    explicit Writer(IPellixBufferWriter& bufferWriter) noexcept
        : _bufferWriter(&bufferWriter), _array(ArrayOf(bufferWriter)) {}

    IPellixBufferWriter& BufferWriter() const noexcept { return *_bufferWriter; }
    std::int32_t WrittenCount() const {
        return _array != nullptr ? _array->WrittenCount() : _bufferWriter->WrittenCount();
    }

    // ---- plain values ----

    void Write(std::uint8_t value) { UnsafeWrite(value); }
    void Write(std::int8_t value) { UnsafeWrite(value); }
    void Write(bool value) { UnsafeWrite(static_cast<std::uint8_t>(value ? 1 : 0)); }

    template <PlainValue T>
    void UnsafeWrite(const T& value) {
        std::uint8_t* space = Reserve(sizeof(T));
        Internal::StoreImage(space, value);
        Commit(sizeof(T));
    }

    // Several plain values back to back, as UnsafeWrite of each in turn, with one reservation: what generated code
    // uses for consecutive plain members.
    template <PlainValue... T>
    requires(sizeof...(T) >= 2) void UnsafeWrite(const T&... values) {
        constexpr std::size_t total = (sizeof(T) + ...);
        std::uint8_t* space = Reserve(total);
        std::size_t offset = 0;
        ((Internal::StoreImage(space + offset, values), offset += sizeof(T)), ...);
        Commit(total);
    }

    template <PlainValue T>
    void Write(const T& value) {
        if constexpr (std::is_same_v<std::remove_cv_t<T>, bool>) {
            Write(static_cast<bool>(value));
        } else {
            UnsafeWrite(value);
        }
    }

    // 01 and the image, or 00.
    template <PlainValue T>
    void Write(const std::optional<T>& value) {
        if (!value) {
            Write(false);
            return;
        }
        std::uint8_t* space = Reserve(sizeof(T) + 1);
        space[0] = 1;
        Internal::StoreImage(space + 1, *value);
        Commit(sizeof(T) + 1);
    }

    // Header for count, on its own (for collections whose elements are written one by one).
    void WriteCollectionHeader(std::int32_t count) { UnsafeWrite(TypeCollector::GetCollectionHeader(count)); }
    void WriteNullCollectionHeader() { Write(TypeCollector::NullCollection); }

    // ---- sequences of plain values ----

    // Array, list, run or counted collection: header and the elements' images.
    template <Internal::PlainRange R>
    void Write(const R& values) {
        const std::size_t count = std::ranges::size(values);
        using T = std::remove_cv_t<std::ranges::range_value_t<const R>>;
        const std::size_t bytes = RunByteCount(count, sizeof(T));
        std::uint8_t* space = Reserve(bytes + 4);
        Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(count)));
        StoreElements(space + 4, values, count);
        Commit(bytes + 4);
    }

    // The elements' images only, no header; nothing for an empty run.
    template <Internal::PlainRange R>
    void WriteSpanWithoutHeader(const R& values) {
        const std::size_t count = std::ranges::size(values);
        if (count == 0) {
            return;
        }
        using T = std::remove_cv_t<std::ranges::range_value_t<const R>>;
        const std::size_t bytes = RunByteCount(count, sizeof(T));
        std::uint8_t* space = Reserve(bytes);
        StoreElements(space, values, count);
        Commit(bytes);
    }

    // ---- sequences of optional plain values ----

    template <Internal::OptionalPlainRange R>
    void Write(const R& values) {
        using T = typename std::ranges::range_value_t<const R>::value_type;
        const std::size_t count = std::ranges::size(values);
        std::size_t bytes = 4;
        for (const auto& element : values) {
            bytes += element ? sizeof(T) + 1 : 1;
        }
        CheckCount(count);
        std::uint8_t* space = Reserve(bytes);
        Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(count)));
        std::size_t offset = 4;
        for (const auto& element : values) {
            if (element) {
                space[offset] = 1;
                Internal::StoreImage(space + offset + 1, *element);
                offset += sizeof(T) + 1;
            } else {
                space[offset++] = 0;
            }
        }
        Commit(bytes);
    }

    // ---- dictionaries ----

    // Header and one {key, value} record per entry in enumeration order, padding zeroed.
    template <Internal::PlainDictionary M>
    void Write(const M& dictionary) {
        using K = typename M::key_type;
        using V = typename M::mapped_type;
        using Layout = Internal::PairRecordLayout<K, V>;
        const std::size_t count = std::ranges::size(dictionary);
        const std::size_t bytes = RunByteCount(count, Layout::Size);
        std::uint8_t* space = Reserve(bytes + 4);
        Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(count)));
        std::memset(space + 4, 0, bytes);
        std::size_t index = 0;
        for (const auto& [key, value] : dictionary) {
            CheckEnumerated(++index, count);
            std::uint8_t* record = space + 4 + (index - 1) * Layout::Size;
            Internal::StoreImage<K>(record, key);
            Internal::StoreImage<V>(record + Layout::ValueOffset, value);
        }
        CheckAllEnumerated(index, count);
        Commit(bytes + 4);
    }

    // ---- strings ----

    // UTF-16 form: header with the code unit count, then the code units.
    void Write(std::u16string_view value) {
        const std::size_t bytes = RunByteCount(value.size(), sizeof(char16_t));
        std::uint8_t* space = Reserve(bytes + 4);
        Internal::StoreImage(space, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(value.size())));
        Internal::StoreRun(space + 4, value.data(), value.size());
        Commit(bytes + 4);
    }
    void Write(const std::u16string& value) { Write(std::u16string_view(value)); }
    // A null pointer is an absent string.
    void Write(const char16_t* value);
    // UTF-8 text written in the UTF-16 form.
    void Write(std::string_view utf8);
    void Write(const std::string& utf8) { Write(std::string_view(utf8)); }
    void Write(const char* utf8);

    // UTF-8 form: header with the UTF-8 byte count, then the bytes as given.
    void WriteUtf8(std::string_view utf8);
    void WriteUtf8(const std::string& utf8) { WriteUtf8(std::string_view(utf8)); }
    void WriteUtf8(const char* utf8);
    // UTF-16 code units transcoded to UTF-8 (unpaired surrogates become U+FFFD).
    void WriteUtf8(std::u16string_view value);
    void WriteUtf8(const std::u16string& value) { WriteUtf8(std::u16string_view(value)); }
    void WriteUtf8(const char16_t* value);

    template <Internal::StringType S>
    void WriteUtf8(const std::optional<S>& value) {
        WriteAbsentOr(value, [this](const S& present) { WriteUtf8(present); });
    }

    // ---- absent or present ----

    // A string, sequence or dictionary that may be absent: 00 when absent, else its own encoding (plain values
    // have the 01-flagged form above).
    template <Internal::AbsentableValue V>
    void Write(const std::optional<V>& value) {
        WriteAbsentOr(value, [this](const V& present) { Write(present); });
    }

    // ---- reserve and patch ----

    // Returns WrittenCount(), then reserves and commits count bytes, left as the buffer holds them.
    std::int32_t Advance(std::int32_t count) {
        const std::int32_t position = WrittenCount();
        if (_array != nullptr && count >= 0 && count <= _array->FreeCapacity() && _array->FreeCapacity() != 0) {
            _array->CommitReserved(count);
        } else {
            AdvanceThroughInterface(count);
        }
        return position;
    }
    // Writes (WrittenCount() - oldPos) as a 32-bit little-endian number at oldPos: closes a slice opened
    // with Advance(4).
    void PutLength(std::int32_t oldPos) {
        std::uint8_t* field = CommittedAt(oldPos, sizeof(std::int32_t));
        Internal::StoreImage(field, WrittenCount() - oldPos);
    }
    // A slice whose content is one string in the UTF-16 form (an absent string gives 05 00 00 00 00): the bytes
    // of Advance(4), Write and PutLength, with the length known up front and one reservation.
    void WriteStringSlice(const std::optional<std::u16string>& value) {
        if (value && RunByteCount(value->size(), sizeof(char16_t)) > static_cast<std::size_t>(INT32_MAX) - 8) {
            const std::int32_t position = Advance(4);
            Write(*value);
            PutLength(position);
            return;
        }
        WriteStringSliceBatch({&value, 1}, StringSliceLength(value));
    }

    // WriteStringSlice for each string in turn: straight into the array storage while it has room for the next
    // slice, otherwise with one reservation per batch of strings.
    void WriteStringSlices(std::span<const std::optional<std::u16string>> values) {
        // Batches of about this many bytes: a fresh buffer zero-fills what is reserved, and the strings then
        // land in bytes still in cache.
        constexpr std::size_t BatchBytes = 32 * 1024;
        while (!values.empty()) {
            values = values.subspan(WriteStringSlicesInPlace(values));
            if (values.empty()) {
                return;
            }
            std::size_t count = 0;
            std::size_t total = 0;
            while (count < values.size() && total < BatchBytes) {
                total += StringSliceLength(values[count++]);  // cannot wrap: each string fits in memory
            }
            if (total > static_cast<std::size_t>(INT32_MAX)) {  // one at a time: a string too long raises its error
                for (const auto& value : values.first(count)) {
                    WriteStringSlice(value);
                }
            } else {
                WriteStringSliceBatch(values.first(count), total);
            }
            values = values.subspan(count);
        }
    }

    // Overwrites the committed bytes at oldPos with the image of value.
    template <PlainValue T>
    void PutBack(const T& value, std::int32_t oldPos) {
        Internal::StoreImage(CommittedAt(oldPos, sizeof(T)), value);
    }

private:
    template <class V, class WritePresent>
    void WriteAbsentOr(const std::optional<V>& value, WritePresent&& writePresent) {
        if (!value) {
            WriteNullCollectionHeader();
        } else {
            writePresent(*value);
        }
    }

    static std::size_t StringSliceLength(const std::optional<std::u16string>& value) noexcept {
        return value ? 8 + 2 * value->size() : 5;
    }
    // The slices of values back to back, with one reservation of their total length.
    void WriteStringSliceBatch(std::span<const std::optional<std::u16string>> values, std::size_t total) {
        std::uint8_t* const start = Reserve(total);
        std::uint8_t* out = start;
        for (const auto& value : values) {
            out = StoreStringSlice(out, value);
        }
        Commit(static_cast<std::size_t>(out - start));
    }
    // Writes the leading slices of values that the array storage has room for, one at a time, and commits them
    // at once; returns how many. The cursor and the room left stay in locals, which the stores into the bytes
    // cannot alias.
    std::size_t WriteStringSlicesInPlace(std::span<const std::optional<std::u16string>> values) {
        if (_array == nullptr) {
            return 0;
        }
        std::uint8_t* const start = _array->Data() + _array->WrittenCount();
        std::uint8_t* out = start;
        auto room = static_cast<std::size_t>(_array->FreeCapacity());
        std::size_t count = 0;
        for (; count < values.size(); ++count) {
            const std::size_t length = StringSliceLength(values[count]);
            if (length > room) {
                break;
            }
            out = StoreStringSlice(out, values[count]);
            room -= length;
        }
        _array->CommitReserved(static_cast<std::int32_t>(out - start));
        return count;
    }
    // The slice of one string (StringSliceLength bytes) at out; returns its end.
    static std::uint8_t* StoreStringSlice(std::uint8_t* out, const std::optional<std::u16string>& value) noexcept {
        if (!value) {
            Internal::StoreImage(out, std::int32_t{5});
            out[4] = TypeCollector::NullCollection;
            return out + 5;
        }
        const std::u16string_view text(*value);  // held in locals: the stores below may alias the string
        const std::size_t bytes = 2 * text.size();
        Internal::StoreImage(out, static_cast<std::int32_t>(bytes + 8));
        Internal::StoreImage(out + 4, TypeCollector::GetCollectionHeader(static_cast<std::int32_t>(text.size())));
        if constexpr (Internal::IsRawImage<char16_t>) {
            Internal::CopyShortBytes(out + 8, text.data(), bytes);
        } else {
            Internal::StoreRun(out + 8, text.data(), text.size());
        }
        return out + bytes + 8;
    }

    static Internal::ArrayBuffer* ArrayOf(IPellixBufferWriter& bufferWriter) noexcept {
        if (typeid(bufferWriter) == typeid(PellixArrayBufferWriter)) {
            return static_cast<PellixArrayBufferWriter&>(bufferWriter).Buffer().get();
        }
        return nullptr;
    }

    // Space for byteCount bytes in the array storage when it has that much free, otherwise null.
    std::uint8_t* ArraySpace(std::size_t byteCount) noexcept {
        if (_array != nullptr) {
            const auto free = static_cast<std::size_t>(_array->FreeCapacity());
            if (byteCount <= free && free != 0) {
                return _array->Data() + _array->WrittenCount();
            }
        }
        return nullptr;
    }
    // Space for byteCount bytes; refuses sizes that do not fit a 32-bit signed integer.
    std::uint8_t* Reserve(std::size_t byteCount) {
        if (std::uint8_t* space = ArraySpace(byteCount)) {
            return space;
        }
        return ReserveThroughInterface(byteCount);
    }
    std::uint8_t* ReserveThroughInterface(std::size_t byteCount);
    // Commits byteCount bytes of the space the last Reserve returned.
    void Commit(std::size_t byteCount) {
        if (_array != nullptr) {
            _array->CommitReserved(static_cast<std::int32_t>(byteCount));
        } else {
            _bufferWriter->Advance(static_cast<std::int32_t>(byteCount));
        }
    }
    void AdvanceThroughInterface(std::int32_t count);
    // count elements of elementSize bytes; the count must fit a header and the bytes a single write.
    static std::size_t RunByteCount(std::size_t count, std::size_t elementSize) {
        if (count > (static_cast<std::size_t>(INT32_MAX) - 4) / elementSize) {
            ThrowRunTooLarge(count, elementSize);
        }
        return count * elementSize;
    }
    static void CheckCount(std::size_t count) {
        if (count > static_cast<std::size_t>(INT32_MAX)) {
            ThrowCountTooLarge(count);
        }
    }
    [[noreturn]] static void ThrowRunTooLarge(std::size_t count, std::size_t elementSize);
    [[noreturn]] static void ThrowCountTooLarge(std::size_t count);
    // Fails when a collection yields more elements than its count said.
    static void CheckEnumerated(std::size_t index, std::size_t count) {
        if (index > count) {
            ThrowCountChanged();
        }
    }
    static void CheckAllEnumerated(std::size_t enumerated, std::size_t count) {
        if (enumerated != count) {
            ThrowCountChanged();
        }
    }
    [[noreturn]] static void ThrowCountChanged();
    // Writable view of byteCount committed bytes at position, checked as PutLength and PutBack require.
    std::uint8_t* CommittedAt(std::int32_t position, std::size_t byteCount) {
        const std::int32_t written = WrittenCount();
        if (position < 0 || position > written || static_cast<std::size_t>(written - position) < byteCount) {
            ThrowNotCommitted(position, byteCount, written);
        }
        if (_array != nullptr) {
            return _array->Data() + position;
        }
        // The committed bytes lie in the buffer's writable storage (IPellixBufferWriter::WrittenSpan).
        return const_cast<std::uint8_t*>(_bufferWriter->WrittenSpan().data()) + position;
    }
    [[noreturn]] static void ThrowNotCommitted(std::int32_t position, std::size_t byteCount, std::int32_t written);

    template <class R>
    static void StoreElements(std::uint8_t* destination, const R& values, std::size_t count) {
        using T = std::remove_cv_t<std::ranges::range_value_t<const R>>;
        if constexpr (std::ranges::contiguous_range<const R>) {
            Internal::StoreRun<T>(destination, std::ranges::data(values), count);
        } else {
            std::size_t index = 0;
            for (const auto& element : values) {
                CheckEnumerated(++index, count);
                Internal::StoreImage<T>(destination + (index - 1) * sizeof(T), static_cast<T>(element));
            }
            CheckAllEnumerated(index, count);
        }
    }
};

}  // namespace Pellix::Core
