#pragma once
// Lists and string-keyed maps of primitives, the collections game code serializes. Absent is an empty optional.
//
//   lists of int, long, float, double, bool: the sequence of plain values (header, the elements' images)
//   string map: absent 00; otherwise the header with the number of entries, then per entry (in key order, by
//     UTF-16 code units) one slice holding the key in UTF-16 form followed by the value: a plain value's image,
//     or a string value in UTF-16 form
//
// Reading refuses a map entry whose key or string value is absent, an entry slice with bytes after its value and
// a repeated key (SerializerError), besides what the reader itself refuses.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Writer.h"

namespace Kelvane::Core::PellixGen {

using IntList = std::optional<std::vector<std::int32_t>>;
using LongList = std::optional<std::vector<std::int64_t>>;
using FloatList = std::optional<std::vector<float>>;
using DoubleList = std::optional<std::vector<double>>;
using BoolList = std::optional<std::vector<bool>>;

template <class V>
using StringMap = std::optional<std::map<std::u16string, V>>;
using IntMap = StringMap<std::int32_t>;
using LongMap = StringMap<std::int64_t>;
using FloatMap = StringMap<float>;
using DoubleMap = StringMap<double>;
using BoolMap = StringMap<bool>;
using StringStringMap = StringMap<std::u16string>;

class PrimitiveCollections {
public:
    PrimitiveCollections() = delete;

    template <class T>
    static void Serialize(const T& value, Pellix::Core::Writer& writer);
    template <class T>
    static void Deserialize(T& value, Pellix::Core::Reader& reader);

    // Registers every collection above (type id -1, no base type); called by PellixBuiltInTypesRegistration.
    static void Register();
};

}  // namespace Kelvane::Core::PellixGen
