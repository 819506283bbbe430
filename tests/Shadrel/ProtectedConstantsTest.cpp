#include "Platform/Shadrel/ProtectedConstants.h"

#include <gtest/gtest.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Shadrel/EncryptorSlots.h"
#include "tests/Shadrel/Hex.h"

namespace {

using namespace ShadrelTest;
using Kelvane::Shadrel::ConstantValue;
using Kelvane::Shadrel::EncryptionMachine;
using Kelvane::Shadrel::KeyScope;
using Kelvane::Shadrel::ProtectedConstant;
using Kelvane::Shadrel::ValueKind;
namespace EncryptorSlots = Kelvane::Shadrel::EncryptorSlots;
namespace ProtectedConstants = Kelvane::Shadrel::ProtectedConstants;

// One constant of each type, with both scopes in use. Seed is 2^53 + 1, which a double can't hold:
// a parser that went through floating point would return 9007199254740992. Tests below rely on the
// order, so a new entry belongs at the end.
constexpr const char* PlainList = R"([
  {"name": "MaxLives", "type": "int32", "value": -3, "scope": "static"},
  {"name": "Seed", "type": "int64", "value": 9007199254740993, "scope": "dynamic"},
  {"name": "Gravity", "type": "float", "value": 9.81, "scope": "static"},
  {"name": "Pi", "type": "double", "value": 3.141592653589793, "scope": "dynamic"},
  {"name": "Greeting", "type": "string", "value": "欢迎", "scope": "dynamic"}
])";

std::vector<ProtectedConstant> ProtectAll(const EncryptionMachine& staticKey, const EncryptionMachine& dynamicKey) {
    std::vector<ProtectedConstant> result;
    for (const auto& constant : ProtectedConstants::ParsePlainList(PlainList, "constants.json")) {
        result.push_back(
            ProtectedConstants::Protect(constant, constant.scope == KeyScope::Static ? staticKey : dynamicKey));
    }
    return result;
}

class ProtectedConstantsTest : public testing::Test {
protected:
    void SetUp() override { EncryptorSlots::Reset(); }
    void TearDown() override { EncryptorSlots::Reset(); }

    const Bytes staticKey = BytesOf("static development key");
    const Bytes dynamicKey = BytesOf("dynamic development key");
};

TEST_F(ProtectedConstantsTest, TheWrittenFileReadsBackAndDecryptsToTheListedValues) {
    const auto written =
        ProtectedConstants::Write(ProtectAll(EncryptionMachine(staticKey), EncryptionMachine(dynamicKey)));
    const auto constants = ProtectedConstants::Read(written, "constants.protected.json");
    ASSERT_EQ(constants.size(), 5u);
    EXPECT_EQ(constants[1].kind, ValueKind::Int64);
    EXPECT_EQ(constants[1].scope, KeyScope::Dynamic);
    EXPECT_EQ(constants[1].salt, ProtectedConstants::SaltOf("Seed"));

    EncryptorSlots::Install(KeyScope::Static, std::make_shared<const EncryptionMachine>(staticKey));
    EncryptorSlots::Install(KeyScope::Dynamic, std::make_shared<const EncryptionMachine>(dynamicKey));
    const ConstantValue expected[] = {std::int32_t{-3}, std::int64_t{9007199254740993}, 9.81F, 3.141592653589793,
                                      std::string("欢迎")};
    for (std::size_t i = 0; i < constants.size(); ++i) {
        EXPECT_EQ(ProtectedConstants::Decrypt(constants[i]), expected[i]) << constants[i].name;
    }
}

TEST_F(ProtectedConstantsTest, AValueDecryptsOnlyOnceTheRightKeyIsInstalled) {
    const auto constants = ProtectAll(EncryptionMachine(staticKey), EncryptionMachine(dynamicKey));
    // Points into `constants`, so the vector must outlive it. The same object is tried three
    // times, and only the slots change in between.
    const ProtectedConstant& greeting = *ProtectedConstants::Find(constants, "Greeting");
    // The static key alone does not open a dynamic-scope value.
    EncryptorSlots::Install(KeyScope::Static, std::make_shared<const EncryptionMachine>(staticKey));
    EXPECT_THROW((void)ProtectedConstants::Decrypt(greeting), Kelvane::InvalidOperationException);
    // Now the dynamic slot is filled, but with the wrong key. The error changes with it: an empty
    // slot is an invalid operation, while a key that doesn't fit is a cryptographic failure.
    EncryptorSlots::Install(KeyScope::Dynamic, std::make_shared<const EncryptionMachine>(staticKey));
    EXPECT_THROW((void)ProtectedConstants::Decrypt(greeting), Kelvane::CryptographicException);
    EncryptorSlots::Install(KeyScope::Dynamic, std::make_shared<const EncryptionMachine>(dynamicKey));
    EXPECT_EQ(ProtectedConstants::Decrypt(greeting), ConstantValue(std::string("欢迎")));
}

TEST_F(ProtectedConstantsTest, ProtectingTheSameListTwiceGivesTheSameFile) {
    const auto once =
        ProtectedConstants::Write(ProtectAll(EncryptionMachine(staticKey), EncryptionMachine(dynamicKey)));
    const auto twice =
        ProtectedConstants::Write(ProtectAll(EncryptionMachine(staticKey), EncryptionMachine(dynamicKey)));
    EXPECT_EQ(once, twice);
    EXPECT_EQ(ProtectedConstants::Find(ProtectedConstants::Read(once, "x"), "Missing"), nullptr);
}

// message is only a fragment that the error must contain, so the rest of the wording can change
// without breaking a case.
struct MalformedCase {
    const char* name;
    const char* json;
    const char* message;
};

class MalformedPlainList : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPlainList, IsRefusedNamingTheEntry) {
    try {
        (void)ProtectedConstants::ParsePlainList(GetParam().json, "constants.json");
        ADD_FAILURE() << "accepted";
    } catch (const Kelvane::InvalidOperationException& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
        // Searching backwards from position 0 can match only at the very start, so this requires
        // the source name as a prefix and not just somewhere in the text.
        EXPECT_EQ(std::string(error.what()).rfind("constants.json: ", 0), 0u) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPlainList,
    testing::Values(
        MalformedCase{"NotJson", "[", "not valid JSON"},
        MalformedCase{"NotAList", R"({"name": "A"})", "must be a JSON list"},
        MalformedCase{"NoName", R"([{"type": "int32", "value": 1, "scope": "static"}])", "\"name\" must be a string"},
        MalformedCase{"Duplicate",
                      R"([{"name": "A", "type": "int32", "value": 1, "scope": "static"},
                          {"name": "A", "type": "int32", "value": 2, "scope": "static"}])",
                      "constant 1 ('A'): the name 'A' is used twice"},
        MalformedCase{"BadScope", R"([{"name": "A", "type": "int32", "value": 1, "scope": "global"}])",
                      "scope 'global'"},
        MalformedCase{"BadType", R"([{"name": "A", "type": "int16", "value": 1, "scope": "static"}])", "type 'int16'"},
        MalformedCase{"Int32OutOfRange", R"([{"name": "A", "type": "int32", "value": 2147483648, "scope": "static"}])",
                      "integer from -2147483648 to 2147483647"},
        MalformedCase{"FractionForAnInteger", R"([{"name": "A", "type": "int64", "value": 1.5, "scope": "static"}])",
                      "must be an integer"},
        MalformedCase{"NumberForAString", R"([{"name": "A", "type": "string", "value": 1, "scope": "static"}])",
                      "must be a string"},
        MalformedCase{"NoValue", R"([{"name": "A", "type": "float", "scope": "static"}])", "\"value\" is missing"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ProtectedConstantsFile, MalformedFilesAreRefused) {
    // In order: a foreign format name, an unknown version, a salt of two hex digits where the next
    // case has sixteen for its 64 bits, and bytes containing 'g', which is no hex digit.
    const char* cases[] = {
        R"({"format": "something else", "version": 1, "constants": []})",
        R"({"format": "kelvane-protected-constants", "version": 2, "constants": []})",
        R"({"format": "kelvane-protected-constants", "version": 1, "constants": [
             {"name": "A", "type": "int32", "scope": "static", "salt": "00", "bytes": "00"}]})",
        R"({"format": "kelvane-protected-constants", "version": 1, "constants": [
             {"name": "A", "type": "int32", "scope": "static", "salt": "0011223344556677", "bytes": "0g"}]})",
    };
    for (const char* text : cases) {
        EXPECT_THROW((void)ProtectedConstants::Read(text, "file"), Kelvane::InvalidOperationException) << text;
    }
}

}  // namespace
