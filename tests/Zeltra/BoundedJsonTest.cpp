// Bounded JSON: nesting is refused at the limit before anything recursive sees it; excerpts stay short.

#include "Platform/Zeltra/Files/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Zeltra {
namespace {

// Feeds BoundedJson built-up and malformed texts and checks both sides of its limits: what lies
// within is parsed as nlohmann::json would parse it, what lies beyond is refused with a ParseError
// whose wording is compared. Repeat and Nested build the texts and DeepArray builds a deep value
// without parsing. The inputs are sized so that recursion over the nesting or an uncut echo of the
// text would show itself.
std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// Puts the inner text at the centre, so Nested(2, "[", "]") is "[[1]]". One step of the loop may
// open two levels, as "{\"c\":[" does, and then the depth is twice the count.
std::string Nested(int levels, const char* open, const char* close, const char* inner = "1") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

struct DepthCase {
    const char* name;
    std::string text;
    int maxDepth;
    bool accepted;
};

class BoundedJsonDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(BoundedJsonDepth, NestingUpToTheLimitIsParsedAndDeeperIsRefused) {
    const auto& param = GetParam();
    if (param.accepted) {
        EXPECT_EQ(BoundedJson::Parse(param.text, "deep.json", param.maxDepth), nlohmann::json::parse(param.text));
        return;
    }
    try {
        BoundedJson::Parse(param.text, "deep.json", param.maxDepth);
        FAIL() << "accepted " << param.name;
    } catch (const BoundedJson::ParseError& error) {
        EXPECT_EQ(error.Message(),
                  "'deep.json' nests objects and arrays deeper than " + std::to_string(param.maxDepth) + " levels");
    }
}

// The mixed rows pin ObjectTreeDepth from both sides: 64 pairs of object and array make 128 levels
// and pass, and an inner "[]" makes 129 and fails. WideButShallow opens over forty thousand arrays
// but is 3 deep at most, so the count has to fall again at a closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Levels, BoundedJsonDepth,
    testing::Values(DepthCase{"Scalar", "17", 1, true}, DepthCase{"ArraysAtTheLimit", Nested(64, "[", "]"), 64, true},
                    DepthCase{"ArraysOneTooDeep", Nested(65, "[", "]"), 64, false},
                    DepthCase{"ObjectsAtTheLimit", Nested(64, "{\"a\":", "}"), 64, true},
                    DepthCase{"ObjectsOneTooDeep", Nested(65, "{\"a\":", "}"), 64, false},
                    DepthCase{"MixedAtTheTreeLimit", Nested(64, "{\"c\":[", "]}"), BoundedJson::ObjectTreeDepth, true},
                    DepthCase{"MixedOneTooDeep", Nested(64, "{\"c\":[", "]}", "[]"), BoundedJson::ObjectTreeDepth,
                              false},
                    DepthCase{"TwentyThousandOpenArrays", "{\"data\":" + std::string(20000, '['), 64, false},
                    DepthCase{"FiftyThousandClosedArrays", Nested(50000, "[", "]"), 64, false},
                    DepthCase{"WideButShallow", "[" + Repeat("[[]],", 20000) + "[]]", 3, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BoundedJson, TextThatIsNotJsonNamesTheSource) {
    // The two number cases are valid JSON grammar but exceed a double, whose largest value is
    // about 1.8e308, so they get a reason of their own with the key or "the top" as the place.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "is not JSON: "},
        {"{", "is not JSON: "},
        {"[1,]", "is not JSON: "},
        {"{\"a\" 1}", "is not JSON: "},
        {"nul", "is not JSON: "},
        // A number beyond a double's range names where it stands.
        {"1e999", "holds a number out of range at the top: "},
        {"{\"type\": -1e400}", "holds a number out of range at \"type\": "},
    };
    for (const auto& [text, reason] : cases) {
        try {
            BoundedJson::Parse(text, "settings.json");
            FAIL() << "accepted '" << text << "'";
        } catch (const BoundedJson::ParseError& error) {
            // Message starts with the quoted source name; Reason is the same explanation without
            // it.
            EXPECT_TRUE(error.Message().starts_with("'settings.json' " + reason)) << error.Message();
            EXPECT_TRUE(error.Reason().starts_with(reason)) << error.Reason();
        }
    }
}

// The parser echoes the token it read last, spelling each control character out in eight characters.
TEST(BoundedJson, ParserMessagesStayShortWhateverTheTextHolds) {
    std::string accents;
    for (int i = 0; i < 50000; ++i) accents += "\xC3\xA9";  // é
    // The two accent rows differ by one byte in front, so a cut at a fixed byte offset falls
    // inside a two-byte character in one of them, whichever parity the offset has.
    const std::vector<std::tuple<const char*, std::string, std::string>> cases{
        {"NewlinesBeforeABadLiteral", std::string(10000, '\n') + "K", "is not JSON: "},
        {"UnterminatedLongString", "\"" + std::string(100000, 'a'), "is not JSON: "},
        {"WhitespaceBeforeABadLiteral", Repeat("\t\r\n ", 5000) + "x", "is not JSON: "},
        {"MultibyteCharactersAtTheCuts", "\"" + accents, "is not JSON: "},
        {"MultibyteCharactersAtTheCutsOneByteOn", "\"a" + accents, "is not JSON: "},
        {"LongNumberOutOfRange", "1" + std::string(100000, '0') + "e999", "holds a number out of range at the top: "},
    };
    for (const auto& [name, text, reason] : cases) {
        SCOPED_TRACE(name);
        try {
            BoundedJson::Parse(text, "settings.json");
            FAIL() << "accepted";
        } catch (const BoundedJson::ParseError& error) {
            const std::string& message = error.Message();
            EXPECT_TRUE(message.starts_with("'settings.json' " + reason + "[json.exception.")) << message;
            // Counted in bytes, with the source name and the reason included.
            EXPECT_LE(message.size(), 320U);
            EXPECT_NE(message.find("..."), std::string::npos) << "the echo is cut";
            // dump throws on invalid UTF-8 by default, which makes it a check that no character
            // was split.
            EXPECT_NO_THROW((void)nlohmann::json(message).dump()) << "cut between characters: " << message;
        }
    }
    // A short message is left whole.
    try {
        BoundedJson::Parse("[1,]", "settings.json");
        FAIL() << "accepted";
    } catch (const BoundedJson::ParseError& error) {
        EXPECT_EQ(error.Message().find("..."), std::string::npos) << error.Message();
    }
}

// Wraps from the inside out in a loop: DeepArray(2) is [[1]].
nlohmann::json DeepArray(int levels) {
    nlohmann::json value = 1;
    for (int i = 0; i < levels; ++i) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

struct ExcerptCase {
    const char* name;
    nlohmann::json value;
    std::string expected;
};

class BoundedJsonExcerpt : public testing::TestWithParam<ExcerptCase> {};

TEST_P(BoundedJsonExcerpt, ShowsTheStartOfTheValueCutToTheLength) {
    EXPECT_EQ(BoundedJson::Excerpt(GetParam().value, 20), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BoundedJsonExcerpt,
    testing::Values(ExcerptCase{"Short", nlohmann::json::parse(R"({"a":[1,2],"b":"x"})"), R"({"a":[1,2],"b":"x"})"},
                    ExcerptCase{"LongString", std::string(1000, 'z'), "\"" + std::string(19, 'z') + "..."},
                    ExcerptCase{"LongArray", nlohmann::json(std::vector<int>(1000, 7)), "[7,7,7,7,7,7,7,7,7,7..."},
                    ExcerptCase{"MultibyteNotSplit", Repeat("\xC3\xA9", 30), "\"" + Repeat("\xC3\xA9", 9) + "..."},
                    ExcerptCase{"InvalidUtf8Replaced", std::string("a\xFF") + "b",
                                "\"a\xEF\xBF\xBD"
                                "b\""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BoundedJson, AnExcerptOfAValueFiftyThousandLevelsDeepIsCutWithoutRecursion) {
    // Built by moves only: copying or dumping such a value whole would exhaust the stack.
    const auto deep = DeepArray(50000);
    EXPECT_EQ(BoundedJson::Excerpt(deep, 20), std::string(20, '[') + "...");
}

}  // namespace
}  // namespace Zeltra
