// Kelvane.Shadrel: game code decrypts its protected constants through the key slots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Interpreter/ScriptException.h"
#include "Platform/Shadrel/EncryptorSlots.h"
#include "Platform/Shadrel/ProtectedConstants.h"
#include "tests/Interpreter/RuntimeFixture.h"

namespace InterpreterTest {
namespace {

namespace EncryptorSlots = Kelvane::Shadrel::EncryptorSlots;
namespace ProtectedConstants = Kelvane::Shadrel::ProtectedConstants;
using Kelvane::Interpreter::ScriptException;
using Kelvane::Shadrel::EncryptionMachine;
using Kelvane::Shadrel::KeyScope;
using Kelvane::Shadrel::PlainConstant;
using Kelvane::Shadrel::ProtectedConstant;
using ::testing::HasSubstr;

// Uses the characters of `key` directly as the key bytes. The machine is shared and const, so the
// same one can protect constants in a test and sit in a slot.
std::shared_ptr<const EncryptionMachine> Machine(const std::string& key) {
    const std::vector<std::uint8_t> bytes(key.begin(), key.end());
    return std::make_shared<const EncryptionMachine>(bytes);
}

class ShadrelModuleTest : public RuntimeFixture {
public:
    void SetUp() override {
        EncryptorSlots::Reset();
        BindAllNativeModules();
    }
    void TearDown() override { EncryptorSlots::Reset(); }

    // The protected-constants file of `plain`, each constant protected under the machine of its scope.
    static std::string FileOf(const std::vector<PlainConstant>& plain) {
        // Protects with the machines themselves and not through the slots, so a file can be made
        // before any key is installed.
        std::vector<ProtectedConstant> constants;
        for (const auto& constant : plain) {
            constants.push_back(ProtectedConstants::Protect(
                constant, *(constant.scope == KeyScope::Static ? StaticMachine : DynamicMachine)));
        }
        return ProtectedConstants::Write(constants);
    }

    // Calls Constant(file, name) from game code; what it returned as text (tostring and math.type), or the error.
    std::string Constant(const std::string& file, const std::string& name) {
        const auto method =
            Entry("function EntryPoint.RunGame()\n"
                  "  local value = require('Kelvane.Shadrel').Constant([==[" +
                  file + "]==], '" + name +
                  "')\n"
                  "  print(type(value) .. ' ' .. tostring(math.type(value)) .. ' ' .. tostring(value))\n"
                  "end");
        try {
            method->Invoke();
        } catch (const ScriptException& error) {
            return error.Message();
        }
        const auto printed = Printed();
        return printed.empty() ? "(nothing printed)" : printed.back();
    }

    static inline const std::shared_ptr<const EncryptionMachine> StaticMachine = Machine("static development key");
    static inline const std::shared_ptr<const EncryptionMachine> DynamicMachine = Machine("dynamic development key");
};

// One constant of each kind, with both scopes in use. Seed is -(2^53 + 1), which a double cannot
// hold: a detour through floating point would show -9007199254740992. The values 9.5 and 1.25 are
// exact in binary, so their printed text has no rounding in it.
const std::vector<PlainConstant> Sample{
    {"Lives", KeyScope::Static, std::int32_t{3}},
    {"Seed", KeyScope::Dynamic, std::int64_t{-9007199254740993}},
    {"Gravity", KeyScope::Static, 9.5F},
    {"Multiplier", KeyScope::Dynamic, 1.25},
    {"Welcome", KeyScope::Dynamic, std::string("欢迎回来")},
};

TEST_F(ShadrelModuleTest, EachKindAndScopeDecryptsThroughItsSlot) {
    EncryptorSlots::Install(KeyScope::Static, StaticMachine);
    EncryptorSlots::Install(KeyScope::Dynamic, DynamicMachine);
    const std::string file = FileOf(Sample);
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"Lives", "number integer 3"},      {"Seed", "number integer -9007199254740993"},
        {"Gravity", "number float 9.5"},    {"Multiplier", "number float 1.25"},
        {"Welcome", "string nil 欢迎回来"},
    };
    for (const auto& c : cases) EXPECT_EQ(Constant(file, c.name), c.shown) << c.name;
}

TEST_F(ShadrelModuleTest, RefusalsRaiseInGameCode) {
    const std::string file = FileOf(Sample);
    // Only the static slot is filled. Welcome has dynamic scope, so it is refused for want of a
    // key, while Missing is refused by its name.
    EncryptorSlots::Install(KeyScope::Static, StaticMachine);
    EXPECT_THAT(Constant(file, "Welcome"), HasSubstr("No dynamic key is installed"));
    EXPECT_THAT(Constant(file, "Missing"), HasSubstr("there is no protected constant named 'Missing'"));
    EXPECT_THAT(Constant("{\"format\": \"other\"}", "Lives"), HasSubstr("the game's protected constants"));
    // Under another key the check bytes do not match: an error, never a wrong value.
    EncryptorSlots::Install(KeyScope::Dynamic, Machine("another key"));
    // Multiplier has dynamic scope, so it goes through the slot just filled with the other key,
    // and the message names the kind that was expected.
    EXPECT_THAT(Constant(file, "Multiplier"), HasSubstr("The bytes are not a protected double"));
}

}  // namespace
}  // namespace InterpreterTest
