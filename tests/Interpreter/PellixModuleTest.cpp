// Kelvane.Pellix through the real runtime: lists and maps written from Lua are the bytes the C++ front end writes
// for the same values and read back to the same values; wrong values and malformed bytes raise clear errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <climits>

#include "Pellix.Core/PellixSerializer.h"
#include "Platform/Interpreter/ScriptException.h"
#include "Runtime/PellixGen/BuiltInTypes.h"
#include "Runtime/PellixGen/PellixBuiltInTypesRegistration.h"
#include "Runtime/PellixGen/PrimitiveCollections.h"
#include "Runtime/Scripting/ScriptBindings.h"
#include "tests/Interpreter/RuntimeFixture.h"

namespace InterpreterTest {
namespace {

using namespace Kelvane::Core::PellixGen;
using Kelvane::Interpreter::ScriptException;
using ::testing::HasSubstr;

// A present collection of the values.
template <class T>
T Some(typename T::value_type values) {
    // Callers name T explicitly, which lets a braced list at the call convert to T::value_type. A
    // default-constructed T() is used for the absent collection instead, as in the AbsentList and
    // AbsentMap rows.
    return T(std::move(values));
}

// Serializes through the C++ front end and gives lowercase hex, the same form as the Lua helper
// Hex, so that the two sides can be compared as text.
template <class T>
std::string HexOf(const T& value) {
    // Called here and not in a fixture, because the parameter tables below call HexOf while
    // GoogleTest is still registering tests, before any fixture object exists.
    PellixBuiltInTypesRegistration::Init();
    std::string hex;
    // Two digits a byte keep leading zeros, so the byte 1 becomes "01" and the text splits cleanly
    // into pairs when Lua's Bytes reads it.
    for (const std::uint8_t byte : Pellix::Core::PellixSerializer::Serialize(value)) hex += fmt::format("{:02x}", byte);
    return hex;
}

// Lua helpers every case's code may use: Hex(bytes), Bytes(hex), Show(table) (sorted "k=v" pairs, n last).
constexpr const char* Helpers = R"(
local Pellix = require("Kelvane.Pellix")
local function Hex(bytes) return (bytes:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
local function Bytes(hex) return (hex:gsub("..", function(h) return string.char(tonumber(h, 16)) end)) end
local function Show(t)
    if t == nil then return "nil" end
    local keys = {}
    for k in pairs(t) do if k ~= "n" then keys[#keys + 1] = k end end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. tostring(t[k]) end
    if t.n then parts[#parts + 1] = "n=" .. t.n end
    return table.concat(parts, " ")
end
)";

// Every test starts with all native modules bound, and a test body only has to supply Lua code to
// Run.
class PellixModuleTest : public RuntimeFixture {
public:
    PellixModuleTest() {
        // The launcher's modules, Kelvane.Pellix among them, are registered first; the metadata
        // loaded next is what makes them bindable.
        Kelvane::Core::RegisterScriptBindings();
        BindAllNativeModules();
    }

    // Runs `code` (with the helpers) as a plain call; what it printed, or the error message.
    std::vector<std::string> Run(const std::string& code) {
        // Drops earlier messages, so that the result holds just what this run printed.
        log.Clear();
        // The helpers go inside the function body, which makes them locals that the code after
        // them can use.
        const auto method = Entry(std::string("function EntryPoint.RunGame()\n") + Helpers + code + "\nend");
        try {
            method->Invoke();
        } catch (const ScriptException& error) {
            // An uncaught Lua error comes back as a single entry, and lines printed before it are
            // dropped. A caller expecting another number of lines then fails with the Lua message
            // in its output.
            return {"error: " + error.Message()};
        }
        return Printed();
    }
};

struct RoundTrip {
    const char* name;
    const char* function;  // "List" or "Map"
    const char* kind;
    const char* value;   // a Lua expression
    std::string cppHex;  // what the C++ front end writes for the same values
    const char* shown;   // Show() of what the bytes read back to
};

class PellixRoundTrip : public PellixModuleTest, public ::testing::WithParamInterface<RoundTrip> {};

// The three printed lines test the directions apart. The first is what Lua writes, the second is
// what Lua reads from the C++ bytes and not from its own, and the third writes again what Lua read
// from its own bytes. A writer and a reader that were wrong in the same way would therefore still
// fail.
TEST_P(PellixRoundTrip, LuaWritesTheFrontEndsBytesAndReadsThemBack) {
    const RoundTrip& c = GetParam();
    const auto printed = Run(fmt::format(R"(
local bytes = Pellix.Serialize{0}("{1}", {2})
print(Hex(bytes))
print(Show(Pellix.Deserialize{0}("{1}", Bytes("{3}"))))
print(Hex(Pellix.Serialize{0}("{1}", Pellix.Deserialize{0}("{1}", bytes))))
)",
                                         c.function, c.kind, c.value, c.cppHex));
    // Stops before the indexing below; if the script raised an error there is one entry, and it is
    // printed here.
    ASSERT_EQ(printed.size(), 3U) << ::testing::PrintToString(printed);
    EXPECT_EQ(printed[0], c.cppHex);
    EXPECT_EQ(printed[1], c.shown);
    EXPECT_EQ(printed[2], c.cppHex);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PellixRoundTrip,
    ::testing::Values(
        RoundTrip{"IntList", "List", "int", "{1, -2, 2147483647, -2147483648}",
                  HexOf(Some<IntList>({1, -2, INT32_MAX, INT32_MIN})), "1=1 2=-2 3=2147483647 4=-2147483648 n=4"},
        RoundTrip{"IntListAsTheFormatSays", "List", "int", "{1, 2}", "800000020100000002000000", "1=1 2=2 n=2"},
        RoundTrip{"IntegralFloatsAreIntegers", "List", "int", "{3.0}", HexOf(Some<IntList>({3})), "1=3 n=1"},
        RoundTrip{"LongList", "List", "long", "{1 << 40, -1}", HexOf(Some<LongList>({1LL << 40, -1})),
                  "1=1099511627776 2=-1 n=2"},
        RoundTrip{"FloatList", "List", "float", "{0.5, -1.25}", HexOf(Some<FloatList>({0.5F, -1.25F})),
                  "1=0.5 2=-1.25 n=2"},
        RoundTrip{"DoubleList", "List", "double", "{0.1, 2}", HexOf(Some<DoubleList>({0.1, 2.0})), "1=0.1 2=2.0 n=2"},
        RoundTrip{"BoolList", "List", "bool", "{true, false, true}", HexOf(Some<BoolList>({true, false, true})),
                  "1=true 2=false 3=true n=3"},
        RoundTrip{"StringListWithAnAbsentElement", "List", "string", "{'ab', nil, 'é', n = 3}",
                  HexOf(Some<StringList>({u"ab", std::nullopt, u"\u00e9"})), "1=ab 3=é n=3"},
        RoundTrip{"EmptyList", "List", "int", "{}", HexOf(IntList(std::vector<std::int32_t>{})), "n=0"},
        RoundTrip{"AbsentList", "List", "double", "nil", HexOf(DoubleList()), "nil"},
        RoundTrip{"IntMap", "Map", "int", "{b = 2, a = 1}", HexOf(Some<IntMap>({{u"a", 1}, {u"b", 2}})), "a=1 b=2"},
        RoundTrip{"IntMapAsTheFormatSays", "Map", "int", "{a = 1}",
                  "800000010e000000800000016100"
                  "01000000",
                  "a=1"},
        RoundTrip{"LongMap", "Map", "long", "{big = 1 << 50}", HexOf(Some<LongMap>({{u"big", 1LL << 50}})),
                  "big=1125899906842624"},
        RoundTrip{"FloatMap", "Map", "float", "{x = 0.25}", HexOf(Some<FloatMap>({{u"x", 0.25F}})), "x=0.25"},
        RoundTrip{"DoubleMap", "Map", "double", "{pi = 3.5}", HexOf(Some<DoubleMap>({{u"pi", 3.5}})), "pi=3.5"},
        RoundTrip{"BoolMap", "Map", "bool", "{on = true, off = false}",
                  HexOf(Some<BoolMap>({{u"off", false}, {u"on", true}})), "off=false on=true"},
        RoundTrip{"StringMap", "Map", "string", "{name = 'Ann', city = '東京'}",
                  HexOf(Some<StringStringMap>({{u"city", u"東京"}, {u"name", u"Ann"}})), "city=東京 name=Ann"},
        RoundTrip{"AbsentMap", "Map", "bool", "nil", HexOf(BoolMap()), "nil"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Zero bytes are accepted as input and give nil, not an empty table. One print call joins both
// results with a tab, hence the single entry.
TEST_F(PellixModuleTest, EmptyBytesReadAsTheAbsentCollection) {
    EXPECT_THAT(Run("print(Pellix.DeserializeList('int', ''), Pellix.DeserializeMap('string', ''))"),
                ::testing::ElementsAre("nil\tnil"));
}

// A call that must fail, with a part of the message it must raise.
struct Refusal {
    const char* name;
    // Pasted after "return" inside a function, so it has to be one expression. It may use the
    // Bytes helper, which Run puts in scope.
    const char* call;  // a Lua call raising the error
    const char* message;
};

class PellixRefusals : public PellixModuleTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PellixRefusals, RaiseALuaErrorThatSaysWhatIsWrong) {
    const auto printed =
        Run(fmt::format("local ok, message = pcall(function() return {} end)\nprint(ok, message)", GetParam().call));
    ASSERT_EQ(printed.size(), 1U) << ::testing::PrintToString(printed);
    EXPECT_THAT(printed[0], ::testing::StartsWith("false\t"));
    EXPECT_THAT(printed[0], HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PellixRefusals,
    ::testing::Values(
        Refusal{"UnknownKind", "Pellix.SerializeList('short', {1})",
                "Argument 1 ('kind') must be \"int\", \"long\", \"float\", \"double\", \"bool\" or \"string\", not "
                "\"short\"."},
        Refusal{"KindNotAString", "Pellix.SerializeList(1, {1})", "Argument 1 ('kind') must be a string, not number."},
        Refusal{"ListNotATable", "Pellix.SerializeList('int', 'abc')",
                "Argument 2 ('list') must be a table or nil, not string."},
        Refusal{"StringInAnIntList", "Pellix.SerializeList('int', {1, 'x'})",
                "Element 2 of the list must be an integer, not a string."},
        Refusal{"FractionInAnIntList", "Pellix.SerializeList('int', {1.5})",
                "Element 1 of the list must be an integer, not 1.5."},
        Refusal{"IntOutOfRange", "Pellix.SerializeList('int', {2147483648})",
                "Element 1 of the list is 2147483648, outside the range -2147483648 to 2147483647 of an int."},
        Refusal{"FloatTooLarge", "Pellix.SerializeList('float', {1e300})",
                "Element 1 of the list is 1e+300, too large for a float."},
        Refusal{"NilInABoolList", "Pellix.SerializeList('bool', {true, nil, true, n = 3})",
                "Element 2 of the list must be a boolean, not a nil."},
        Refusal{"BadLength", "Pellix.SerializeList('int', {n = -1})",
                "The list's field n must be a count from 0 to 2147483647, not -1."},
        Refusal{"NumberKey", "Pellix.SerializeMap('int', {[1] = 5})", "A key of the map must be a string, not 1."},
        Refusal{"WrongMapValue", "Pellix.SerializeMap('string', {a = true})",
                "The value of key 'a' must be a string, not a boolean."},
        Refusal{"BytesNotAString", "Pellix.DeserializeList('int', 12)",
                "Argument 2 ('bytes') must be a string, not number."},
        Refusal{"TruncatedList", "Pellix.DeserializeList('int', Bytes('8000000201000000'))",
                "The bytes are not an int list in Pellix form:"},
        Refusal{"HugeCount", "Pellix.DeserializeList('bool', Bytes('ffffffff01'))",
                "The bytes are not a bool list in Pellix form:"},
        Refusal{"TrailingBytes", "Pellix.DeserializeList('int', Bytes('800000000000'))", "2 byte(s) follow it"},
        Refusal{"BadSlice", "Pellix.DeserializeMap('int', Bytes('80000001ff000000'))",
                "The bytes are not a map of string to int"},
        Refusal{"AbsentKey", "Pellix.DeserializeMap('int', Bytes('80000001090000000001000000'))",
                "A map entry's key is absent."},
        Refusal{"ValueCutShort", "Pellix.DeserializeMap('long', Bytes('800000010e0000008000000161000100000000'))",
                "The bytes are not a map of string to long"},
        Refusal{"RepeatedKey",
                "Pellix.DeserializeMap('bool', Bytes('80000002' .. '0b000000800000016100' .. '01' .. "
                "'0b000000800000016100' .. '00'))",
                "A map holds the same key twice."},
        Refusal{"BytesAfterAnEntrysValue", "Pellix.DeserializeMap('bool', Bytes('800000010c00000080000001610001ff'))",
                "1 byte(s) follow the value of a map entry."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Built on RuntimeFixture directly, because the constructor of PellixModuleTest would already have
// loaded the metadata whose absence is tested.
TEST_F(RuntimeFixture, TheLaunchersModulesAreNotBindableBeforeTheirMetadataIsLoaded) {
    Kelvane::Core::RegisterScriptBindings();
    for (const std::string module : {"Kelvane.Pellix", "Kelvane.Bootstrap"}) {
        // The require stands inside the function, so that its failure shows at Invoke and not
        // before.
        const auto method = Entry("function EntryPoint.RunGame() require('" + module + "') end");
        try {
            method->Invoke();
            // Records the failure without leaving the test, so the steps below still run.
            ADD_FAILURE() << module << " was bound without its metadata";
        } catch (const ScriptException& error) {
            EXPECT_THAT(error.Message(),
                        HasSubstr("native module '" + module + "' is not bound: its metadata has not been loaded"));
        }
        // Declares just the module at hand, which leaves the second one unbound when its turn
        // comes.
        ASSERT_EQ(runtime->LoadMetadataForAOTAssembly(MetadataBytes({module}), MetadataMode::Consistent),
                  LoadImageErrorCode::Ok);
        // The same method is called again, so the earlier failed require must not be remembered.
        EXPECT_NO_THROW(method->Invoke()) << module;
    }
}

}  // namespace
}  // namespace InterpreterTest
