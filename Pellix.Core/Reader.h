#pragma once
// The reading cursor: decodes Pellix encodings from the front of a byte view, consuming what it reads. A small
// value passed by reference through every deserializer call. It never copies its input: the bytes must stay
// alive and unchanged while the Reader and any view it handed out (GetBytes, Slice) are in use.
//
// Errors: a one-byte read (header first byte, boolean, 8-bit integer, optional flag) on exhausted data raises
// IndexOutOfRangeError; every other read that needs more bytes than remain, and an impossible slice length,
// raises ArgumentOutOfRangeError. A failing read consumes nothing of its own item. A count that the remaining
// bytes cannot hold is refused before anything is allocated.
//
// C++ shapes (see Writer.h): absent is an empty std::optional. Arrays and lists are both std::vector<T>; they
// differ only in the in-place read:
//  - ReadRef (list): the caller's vector is kept and refilled; its storage is reused when large enough.
//  - ReadArrayRef (array): the caller's vector is overwritten in place only when it already holds exactly
//    count elements; otherwise a new vector (new storage) replaces it.
// The shared empty array is an empty vector (no allocation). Strings: std::u16string gets the code units
// unchanged; std::string gets the UTF-16 form transcoded to UTF-8 (unpaired surrogates become U+FFFD).
// ReadUtf8 reads the UTF-8 form, whose header counts the UTF-8 bytes (as WriteUtf8 writes it).

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Pellix.Core/Internal/ByteImage.h"
#include "Pellix.Core/Internal/NewVector.h"
#include "Pellix.Core/Internal/SequenceConcepts.h"
#include "Pellix.Core/ObjectArena.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PlainValue.h"
#include "Pellix.Core/TypeCollector.h"

namespace Pellix::Core {

class Reader {
    std::span<const std::uint8_t> _data;
    // Where MakeObject places new objects; none for a reader made without one.
    ObjectArena* _objects = nullptr;

public:
    static constexpr std::int32_t NoCachedTypeId = INT32_MIN;

    // Caches of the polymorphic dispatch, held without their types: the type id resolved last and the
    // deserializer found for it, for reads making new values and for in-place reads.
    std::int32_t CachedTypeId = NoCachedTypeId;
    const void* CachedDeserializer = nullptr;
    std::int32_t CachedTypeIdRef = NoCachedTypeId;
    const void* CachedDeserializerRef = nullptr;

    explicit Reader(std::span<const std::uint8_t> data) noexcept : _data(data) {}
    // New objects of this read come from objects, which must outlive the reader (not the objects).
    Reader(std::span<const std::uint8_t> data, ObjectArena& objects) noexcept : _data(data), _objects(&objects) {}

    // A new value-initialized object for a deserializer to fill: from the reader's arena when it has one
    // (see ObjectArena.h for when its memory is freed), else from std::make_shared.
    template <class X>
    std::shared_ptr<X> MakeObject() {
        return _objects != nullptr ? _objects->Make<X>() : std::make_shared<X>();
    }

    bool Eof() const noexcept { return _data.empty(); }
    std::size_t Remaining() const noexcept { return _data.size(); }
    // The bytes not yet read.
    std::span<const std::uint8_t> Data() const noexcept { return _data; }

    // count is compared as unsigned with the remaining bytes: a negative count fails like a too large one.
    void Advance(std::int32_t count);
    // A view of the next length bytes (no copy), then skips them.
    void GetBytes(std::int32_t length, std::span<const std::uint8_t>& bytes);
    // Cuts the next slice (32-bit length L counting itself, L - 4 bytes of content) out as a Reader with
    // fresh caches and this reader's arena, and skips it here.
    Reader Slice() {
        std::int32_t length = 0;
        Peak(length);
        if (length < 4 || static_cast<std::size_t>(length) > _data.size()) {
            ThrowBadSliceLength(length, _data.size());
        }
        Reader slice(_data.subspan(4, static_cast<std::size_t>(length) - 4));
        slice._objects = _objects;
        _data = _data.subspan(static_cast<std::size_t>(length));
        return slice;
    }
    // False for an absent collection (length 0), true with the count otherwise.
    bool ReadCollectionHeader(std::int32_t& length) {
        if (_data.empty()) {
            ThrowEndOfData();
        }
        if (_data[0] == TypeCollector::NullCollection) {
            _data = _data.subspan(1);
            length = 0;
            return false;
        }
        std::uint32_t header = 0;
        UnsafeRead(header);
        length = TypeCollector::DecodeCollectionHeader(header);
        return true;
    }

    // ---- plain values ----

    void Read(bool& value) { value = TakeByte() == 1; }
    void Read(std::uint8_t& value) { value = TakeByte(); }
    void Read(std::int8_t& value) { value = static_cast<std::int8_t>(TakeByte()); }

    template <PlainValue T>
    void UnsafeRead(T& value) {
        Require(sizeof(T));
        value = Internal::LoadImage<T>(_data.data());
        _data = _data.subspan(sizeof(T));
    }

    template <PlainValue T>
    void Read(T& value) {
        UnsafeRead(value);
    }

    // The value at the current position, nothing consumed.
    template <PlainValue T>
    void Peak(T& value) const {
        Require(sizeof(T));
        value = Internal::LoadImage<T>(_data.data());
    }

    // Flag 01 then the value; any other flag is absent and consumes one byte.
    template <PlainValue T>
    void Read(std::optional<T>& value) {
        if (_data.empty()) {
            ThrowEndOfData();
        }
        if (_data[0] != 1) {
            _data = _data.subspan(1);
            value.reset();
            return;
        }
        Require(1 + sizeof(T));  // a value cut short leaves its flag unread too
        value = Internal::LoadImage<T>(_data.data() + 1);
        _data = _data.subspan(1 + sizeof(T));
    }

    // ---- arrays and lists of plain values ----

    template <Internal::VectorElement T>
    void Read(std::optional<std::vector<T>>& value) {
        std::int32_t count = 0;
        if (!ReadCollectionHeader(count)) {
            value.reset();
            return;
        }
        const auto elements = TakeImages<T>(count);
        value.emplace(Internal::NewVector<T>(elements.Bytes, elements.Count));
    }

    // List: the caller's vector is kept and refilled with count elements.
    template <Internal::VectorElement T>
    void ReadRef(std::optional<std::vector<T>>& value) {
        std::int32_t count = 0;
        if (!ReadCollectionHeader(count)) {
            value.reset();
            return;
        }
        const auto elements = TakeImages<T>(count);
        if (value) {
            // One block copy into the kept storage; new elements are value-initialized first only when it grows.
            value->resize(elements.Count);
            Internal::LoadRun(value->data(), elements.Bytes, elements.Count);
        } else {
            value.emplace(Internal::NewVector<T>(elements.Bytes, elements.Count));
        }
    }

    // Array: overwritten in place when it holds exactly count elements, otherwise replaced by a new one.
    template <Internal::VectorElement T>
    void ReadArrayRef(std::optional<std::vector<T>>& value) {
        std::int32_t count = 0;
        if (!ReadCollectionHeader(count)) {
            value.reset();
            return;
        }
        const auto elements = TakeImages<T>(count);
        if (value && value->size() == static_cast<std::size_t>(count)) {
            Internal::LoadRun(value->data(), elements.Bytes, value->size());
        } else {
            value = Internal::NewVector<T>(elements.Bytes, elements.Count);
        }
    }

    // ---- arrays and lists of optional plain values ----

    template <PlainValue T>
    void Read(std::optional<std::vector<std::optional<T>>>& value) {
        std::int32_t count = 0;
        if (!ReadCollectionHeader(count)) {
            value.reset();
            return;
        }
        RequireElements(count, 1);
        std::vector<std::optional<T>> result(static_cast<std::size_t>(count));
        for (auto& element : result) {
            Read(element);
        }
        value = std::move(result);
    }

    // List: the caller's vector is kept, emptied and refilled.
    template <PlainValue T>
    void ReadRef(std::optional<std::vector<std::optional<T>>>& value) {
        std::int32_t count = 0;
        if (!ReadCollectionHeader(count)) {
            value.reset();
            return;
        }
        RequireElements(count, 1);
        if (value) {
            value->clear();
        } else {
            value.emplace();
        }
        value->reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            std::optional<T> element;
            Read(element);
            value->push_back(element);
        }
    }

    // ---- dictionaries ----

    template <Internal::PlainDictionary M>
    void Read(std::optional<M>& value) {
        std::int32_t count = 0;
        if (!ReadCollectionHeader(count)) {
            value.reset();
            return;
        }
        M result;
        ReadEntries(result, count);
        value = std::move(result);
    }

    // The caller's dictionary is kept, emptied and refilled.
    template <Internal::PlainDictionary M>
    void ReadRef(std::optional<M>& value) {
        std::int32_t count = 0;
        if (!ReadCollectionHeader(count)) {
            value.reset();
            return;
        }
        if (value) {
            value->clear();
        } else {
            value.emplace();
        }
        ReadEntries(*value, count);
    }

    // ---- strings ----

    // UTF-16 form into code units, unchanged.
    void Read(std::optional<std::u16string>& value);
    // A slice whose content is one string in the UTF-16 form (as Writer::WriteStringSlice writes it), read as
    // Slice() and Read of its content would: an empty slice is an absent string, bytes after the string are
    // skipped, and the same errors are raised. Made at its final length in one step: what string lists read.
    void ReadStringSlice(std::optional<std::u16string>& value);
    // ReadStringSlice into each of values in turn, in one call (a list of strings: the work per string inlines).
    // A string already there keeps its storage when it is large enough, as in every string read.
    void ReadStringSlices(std::span<std::optional<std::u16string>> values);
    // UTF-16 form transcoded to UTF-8.
    void Read(std::optional<std::string>& value);
    // UTF-8 form: the header counts the bytes that follow.
    void ReadUtf8(std::optional<std::string>& value);

private:
    template <class T>
    struct Images {
        const std::uint8_t* Bytes;
        std::size_t Count;
        Internal::ImageIterator<T> begin() const noexcept { return Internal::ImageIterator<T>(Bytes); }
        Internal::ImageIterator<T> end() const noexcept {
            return Internal::ImageIterator<T>(Bytes + Count * sizeof(T));
        }
    };

    // Consumes the images of count elements after checking they are all there.
    template <class T>
    Images<T> TakeImages(std::int32_t count) {
        RequireElements(count, sizeof(T));
        Images<T> images{_data.data(), static_cast<std::size_t>(count)};
        _data = _data.subspan(images.Count * sizeof(T));
        return images;
    }

    // The string reads share one fill (ReaderStrings.cpp, the one file built with C++23's resize_and_overwrite).
    template <class S, class T>
    static void FillString(std::optional<S>& value, const Images<T>& images);

    template <class M>
    void ReadEntries(M& dictionary, std::int32_t count) {
        using K = typename M::key_type;
        using V = typename M::mapped_type;
        using Layout = Internal::PairRecordLayout<K, V>;
        RequireElements(count, Layout::Size);
        if constexpr (requires { dictionary.reserve(std::size_t{}); }) {
            dictionary.reserve(static_cast<std::size_t>(count));
        }
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint8_t* record = _data.data();
            if (!dictionary
                     .try_emplace(Internal::LoadImage<K>(record), Internal::LoadImage<V>(record + Layout::ValueOffset))
                     .second) {
                ThrowDuplicateKey();
            }
            _data = _data.subspan(Layout::Size);
        }
    }

    std::uint8_t TakeByte() {
        if (_data.empty()) {
            ThrowEndOfData();
        }
        const std::uint8_t byte = _data[0];
        _data = _data.subspan(1);
        return byte;
    }

    void Require(std::size_t byteCount) const {
        if (byteCount > _data.size()) {
            ThrowTooShort(byteCount, _data.size());
        }
    }
    // count elements of at least elementSize bytes each must fit the remaining bytes.
    void RequireElements(std::int32_t count, std::size_t elementSize) const {
        const auto bytes = static_cast<std::uint64_t>(static_cast<std::uint32_t>(count)) * elementSize;
        if (bytes > _data.size()) {
            ThrowCountTooLarge(count, elementSize, _data.size());
        }
    }

    [[noreturn]] static void ThrowEndOfData();
    [[noreturn]] static void ThrowBadSliceLength(std::int32_t length, std::size_t remaining);
    [[noreturn]] static void ThrowTooShort(std::size_t needed, std::size_t remaining);
    [[noreturn]] static void ThrowCountTooLarge(std::int32_t count, std::size_t elementSize, std::size_t remaining);
    [[noreturn]] static void ThrowDuplicateKey();
};

}  // namespace Pellix::Core
