// Kelvane.Pellix: the serializer's operations on lists and string-keyed maps of primitives, for game code.
//   SerializeList(kind, list)     the Pellix bytes (a Lua string) of the list; nil gives the absent list
//   DeserializeList(kind, bytes)  the list (a table with its length in field n), or nil for the absent list
//   SerializeMap(kind, map)       the Pellix bytes of a table of string keys
//   DeserializeMap(kind, bytes)   the table, or nil for the absent map
// kind: "int" (32-bit), "long" (64-bit), "float", "double", "bool" or "string". A list is the sequence 1..n, n the
// table's field n when set, else its length; only string lists hold absent elements (nil). The bytes are those
// the C++ front end writes for the same values (PrimitiveCollections.h). A value of the wrong type, an integer
// out of range and malformed bytes raise errors that say so.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/Utf.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Runtime/PellixGen/BuiltInTypes.h"
#include "Runtime/PellixGen/PellixBuiltInTypesRegistration.h"
#include "Runtime/PellixGen/PrimitiveCollections.h"

namespace Kelvane::Core {

namespace {

using namespace PellixGen;
namespace Lua = Interpreter::Lua;

// The C++ collections of one element kind.
template <class E>
struct Collections {
    using List = std::optional<std::vector<E>>;
    using Map = StringMap<E>;
};
template <>
struct Collections<std::u16string> {
    using List = StringList;
    using Map = StringStringMap;
};

template <class E>
struct Kind {
    using Element = E;
};

template <class E>
std::string KindName() {
    if constexpr (std::is_same_v<E, std::int32_t>) return "int";
    if constexpr (std::is_same_v<E, std::int64_t>) return "long";
    if constexpr (std::is_same_v<E, float>) return "float";
    if constexpr (std::is_same_v<E, double>) return "double";
    if constexpr (std::is_same_v<E, bool>) return "bool";
    return "string";
}

// "an int", "a long", ...
template <class E>
std::string KindWithArticle() {
    return (std::is_same_v<E, std::int32_t> ? "an " : "a ") + KindName<E>();
}

// Calls visit(Kind<E>{}) with the first of the element types whose name is `kind`.
template <class E, class... More, class Visit>
int VisitKind(const std::string& kind, Visit& visit) {
    if (kind == KindName<E>()) return visit(Kind<E>{});
    if constexpr (sizeof...(More) > 0) {
        return VisitKind<More...>(kind, visit);
    } else {
        throw ArgumentException(fmt::format("Argument 1 ('kind') must be \"int\", \"long\", \"float\", \"double\", "
                                            "\"bool\" or \"string\", not \"{}\".",
                                            kind),
                                "kind");
    }
}

// Calls visit(Kind<E>{}) with the element type named by the string argument at index 1.
template <class Visit>
int WithKind(lua_State* L, Visit&& visit) {
    const std::string kind = Lua::StringArg(L, 1, "kind");
    return VisitKind<std::int32_t, std::int64_t, float, double, bool, std::u16string>(kind, visit);
}

// The value at index in words: the number itself, or its Lua type.
std::string Describe(lua_State* L, int index) {
    if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
    if (lua_type(L, index) == LUA_TNUMBER) return fmt::format("{}", lua_tonumber(L, index));
    return std::string("a ") + luaL_typename(L, index);
}

[[noreturn]] void Refuse(lua_State* L, int index, const std::string& what, const char* expected) {
    throw ArgumentException(fmt::format("{} must be {}, not {}.", what, expected, Describe(L, index)), "value");
}

// The element value at index; `what` names it in errors ("element 3 of the list").
template <class E>
E ValueOf(lua_State* L, int index, const std::string& what) {
    if constexpr (std::is_same_v<E, bool>) {
        if (lua_type(L, index) != LUA_TBOOLEAN) Refuse(L, index, what, "a boolean");
        return lua_toboolean(L, index) != 0;
    } else if constexpr (std::is_same_v<E, std::u16string>) {
        if (lua_type(L, index) != LUA_TSTRING) Refuse(L, index, what, "a string");
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return Pellix::Core::Utf::ToUtf16(std::string_view(text, length));
    } else if constexpr (std::is_integral_v<E>) {
        int isInteger = 0;
        const lua_Integer value = lua_tointegerx(L, index, &isInteger);
        if (lua_type(L, index) != LUA_TNUMBER || !isInteger) Refuse(L, index, what, "an integer");
        if (value < std::numeric_limits<E>::min() || value > std::numeric_limits<E>::max()) {
            throw ArgumentOutOfRangeException(fmt::format("{} is {}, outside the range {} to {} of {}.", what, value,
                                                          std::numeric_limits<E>::min(), std::numeric_limits<E>::max(),
                                                          KindWithArticle<E>()),
                                              "value");
        }
        return static_cast<E>(value);
    } else {
        if (lua_type(L, index) != LUA_TNUMBER) Refuse(L, index, what, "a number");
        const double value = lua_tonumber(L, index);
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<E>::max()) {
            throw ArgumentOutOfRangeException(fmt::format("{} is {}, too large for a float.", what, value), "value");
        }
        return static_cast<E>(value);
    }
}

template <class E>
void PushValue(lua_State* L, const E& value) {
    if constexpr (std::is_same_v<E, bool>) {
        lua_pushboolean(L, value ? 1 : 0);
    } else if constexpr (std::is_same_v<E, std::u16string>) {
        const std::string text = Pellix::Core::Utf::ToUtf8(value);
        lua_pushlstring(L, text.data(), text.size());
    } else if constexpr (std::is_integral_v<E>) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
    } else {
        lua_pushnumber(L, static_cast<lua_Number>(value));
    }
}

// The collection argument at index 2: nil (absent) or a table; true for a table.
bool CollectionArg(lua_State* L, const char* name) {
    if (lua_isnoneornil(L, 2)) return false;
    if (lua_type(L, 2) != LUA_TTABLE) {
        throw ArgumentException(
            fmt::format("Argument 2 ('{}') must be a table or nil, not {}.", name, luaL_typename(L, 2)), name);
    }
    return true;
}

// The length of the list at index 2: its field n when set, else its border.
lua_Integer ListLength(lua_State* L) {
    lua_pushliteral(L, "n");
    lua_rawget(L, 2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return static_cast<lua_Integer>(lua_rawlen(L, 2));
    }
    int isInteger = 0;
    const lua_Integer length = lua_tointegerx(L, -1, &isInteger);
    if (lua_type(L, -1) != LUA_TNUMBER || !isInteger || length < 0 || length > INT32_MAX) {
        Refuse(L, -1, "The list's field n", "a count from 0 to 2147483647");
    }
    lua_pop(L, 1);
    return length;
}

template <class E>
typename Collections<E>::List ListOf(lua_State* L) {
    if (!CollectionArg(L, "list")) return std::nullopt;
    const lua_Integer length = ListLength(L);
    typename Collections<E>::List list(std::in_place);
    list->reserve(static_cast<std::size_t>(std::min<lua_Integer>(length, lua_rawlen(L, 2))));
    for (lua_Integer i = 1; i <= length; ++i) {
        lua_rawgeti(L, 2, i);
        if constexpr (std::is_same_v<E, std::u16string>) {
            if (lua_isnil(L, -1)) {
                list->emplace_back();
            } else {
                list->emplace_back(ValueOf<E>(L, -1, fmt::format("Element {} of the list", i)));
            }
        } else {
            list->push_back(ValueOf<E>(L, -1, fmt::format("Element {} of the list", i)));
        }
        lua_pop(L, 1);
    }
    return list;
}

template <class E>
typename Collections<E>::Map MapOf(lua_State* L) {
    if (!CollectionArg(L, "map")) return std::nullopt;
    typename Collections<E>::Map map(std::in_place);
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING) Refuse(L, -2, "A key of the map", "a string");
        std::size_t length = 0;
        const char* key = lua_tolstring(L, -2, &length);
        const std::string_view keyText(key, length);
        (*map)[Pellix::Core::Utf::ToUtf16(keyText)] = ValueOf<E>(L, -1, fmt::format("The value of key '{}'", keyText));
        lua_pop(L, 1);
    }
    return map;
}

template <class T>
int PushBytes(lua_State* L, const T& value) {
    PellixBuiltInTypesRegistration::Init();
    const std::vector<std::uint8_t> bytes = Pellix::Core::PellixSerializer::Serialize(value);
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return 1;
}

// The collection the bytes argument holds, all of them; `what` names it in errors ("an int list").
template <class T>
T Read(lua_State* L, const std::string& what) {
    const std::string bytes = Lua::StringArg(L, 2, "bytes");
    PellixBuiltInTypesRegistration::Init();
    T value;
    try {
        Pellix::Core::Reader reader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        Pellix::Core::PellixDeserializer::Deserialize(value, reader);
        if (!reader.Eof()) throw Pellix::Core::SerializerError(fmt::format("{} byte(s) follow it", reader.Remaining()));
    } catch (const std::exception& error) {
        throw ArgumentException(fmt::format("The bytes are not {} in Pellix form: {}", what, error.what()), "bytes");
    }
    return value;
}

int SerializeList(lua_State* L) {
    return WithKind(L, [L]<class E>(Kind<E>) { return PushBytes(L, ListOf<E>(L)); });
}

int SerializeMap(lua_State* L) {
    return WithKind(L, [L]<class E>(Kind<E>) { return PushBytes(L, MapOf<E>(L)); });
}

int DeserializeList(lua_State* L) {
    return WithKind(L, [L]<class E>(Kind<E>) {
        const auto list = Read<typename Collections<E>::List>(L, KindWithArticle<E>() + " list");
        if (!list) {
            lua_pushnil(L);
            return 1;
        }
        lua_createtable(L, static_cast<int>(std::min<std::size_t>(list->size(), INT32_MAX)), 1);
        lua_Integer index = 0;
        for (const auto& element : *list) {
            ++index;
            if constexpr (std::is_same_v<E, std::u16string>) {
                if (!element) continue;
                PushValue<E>(L, *element);
            } else {
                PushValue<E>(L, element);
            }
            lua_rawseti(L, -2, index);
        }
        lua_pushinteger(L, index);
        lua_setfield(L, -2, "n");
        return 1;
    });
}

int DeserializeMap(lua_State* L) {
    return WithKind(L, [L]<class E>(Kind<E>) {
        const auto map = Read<typename Collections<E>::Map>(L, "a map of string to " + KindName<E>());
        if (!map) {
            lua_pushnil(L);
            return 1;
        }
        lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(map->size(), INT32_MAX)));
        for (const auto& [key, value] : *map) {
            PushValue(L, key);
            PushValue<E>(L, value);
            lua_rawset(L, -3);
        }
        return 1;
    });
}

constexpr Interpreter::NativeFunction Functions[] = {
    {"SerializeList", "string", &Lua::Guarded<&SerializeList>},
    {"DeserializeList", "table", &Lua::Guarded<&DeserializeList>},
    {"SerializeMap", "string", &Lua::Guarded<&SerializeMap>},
    {"DeserializeMap", "table", &Lua::Guarded<&DeserializeMap>},
};

}  // namespace

extern const Interpreter::NativeModule PellixModule{"Kelvane.Pellix", Functions};

}  // namespace Kelvane::Core
