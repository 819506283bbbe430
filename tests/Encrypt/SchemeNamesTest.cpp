// Scheme names and key configuration types in any letter case, and what the launcher and the tools' reader say
// of a key configuration file that holds another scheme's key configuration (or another data asset).

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "EncryptTestSupport.h"
#include "Platform/Errors/Exceptions.h"
#include "Runtime/Encrypt/EncryptionOption.h"
#include "Runtime/Encrypt/Schemes.h"
#include "tests/Support/LogCapture.h"

namespace EncryptTest {
namespace {

using namespace Kelvane::Core::Encrypt;

std::optional<EncryptionOption> OptionOf(const Scheme* scheme) {
    return scheme ? std::optional(scheme->option) : std::nullopt;
}

TEST(SchemeNames, AreReadInAnyLetterCaseAndOtherwiseExactly) {
    struct Case {
        std::string text;
        std::optional<EncryptionOption> option;  // nullopt: names no scheme
    };
    const std::vector<Case> cases{
        {"xor", EncryptionOption::Xor},
        {"XOR", EncryptionOption::Xor},
        {"Xor", EncryptionOption::Xor},
        {"aes", EncryptionOption::Aes},
        {"AES", EncryptionOption::Aes},
        {"aEs", EncryptionOption::Aes},
        {"chacha20", EncryptionOption::ChaCha20},
        {"CHACHA20", EncryptionOption::ChaCha20},
        {"ChaCha20", EncryptionOption::ChaCha20},
        // Only the letter case is free: no spaces, no other spellings, no non-ASCII look-alikes.
        {"aes ", std::nullopt},
        {" aes", std::nullopt},
        {"a-es", std::nullopt},
        {"aes256", std::nullopt},
        {"chacha", std::nullopt},
        {"\xC3\x84S", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // The launcher's encryptionOption, kelvane-pack's --scheme, and the key configuration's type.
        EXPECT_EQ(ParseEncryptionOption(c.text), c.option);
        EXPECT_EQ(OptionOf(FindScheme(c.text)), c.option);
        EXPECT_EQ(OptionOf(FindSchemeOfClass(c.text + "config")), c.option);
        EXPECT_EQ(OptionOf(FindSchemeOfClass(c.text + "CONFIG")), c.option);
    }
}

class KeyConfigurationType : public ResourcesFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(KeyConfigurationType, IsTheClassInAnyLetterCaseForTheLauncherAndTheTools) {
    const nlohmann::json data{{"key", Base64(_keys.aesKey)}, {"iv", Base64(_keys.aesIv)}};
    const auto text = ConfigAsset(GetParam(), data);
    const auto cipher = ParseKeyConfiguration(*FindScheme("aes"), text, "key.asset.json");
    EXPECT_EQ(cipher.decrypt(cipher.encrypt(Pattern(100, 7))), Pattern(100, 7));

    WriteFile(ConfigFile("AesConfig"), text);
    Forget<Config::AesConfig>();
    Zeltra::LogCapture log;
    const auto config = Config::AesConfig::Instance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->iv, _keys.aesIv);
    EXPECT_TRUE(log.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Spellings, KeyConfigurationType, ::testing::Values("AesConfig", "aesconfig", "AESCONFIG"));

struct MismatchCase {
    std::string name;
    std::string expected;  // the scheme's command-line name
    std::string type;      // in the file
    std::string holds;     // what every message says the file holds
};

// Readable test names in ctest and failure output.
void PrintTo(const MismatchCase& testCase, std::ostream* out) { *out << testCase.name; }

class KeyOfAnotherScheme : public ResourcesFixture, public ::testing::WithParamInterface<MismatchCase> {
protected:
    const Scheme& _scheme = *FindScheme(GetParam().expected);
    const std::string _file = ConfigFile(_scheme.configClass).string();
};

TEST_P(KeyOfAnotherScheme, NamesTheSchemeFoundTheOneExpectedAndTheCommandThatMakesIt) {
    const auto text = ConfigAsset(GetParam().type, {{"key", Base64(_keys.aesKey)}, {"iv", Base64(_keys.aesIv)}});
    try {
        ParseKeyConfiguration(_scheme, text, "key.asset.json");
        ADD_FAILURE() << "accepted";
    } catch (const Kelvane::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "'key.asset.json' holds " + GetParam().holds);
    }
    EXPECT_EQ(KeyConfigurationMismatch(_scheme, GetParam().type), GetParam().holds);

    // The launcher: the line logged when the scheme's services are built, and the error of every request.
    WriteFile(_file, text);
    const std::string said = "EncryptConfigs/" + std::string(_scheme.configClass) + " holds " + GetParam().holds +
                             "; make one with `kelvane-pack keygen --scheme " + std::string(_scheme.name) + " --out " +
                             _file + "`.";
    const auto scheme = _scheme.makeBundle();
    Zeltra::LogCapture log;
    const auto decryption = scheme->Decryption();
    EXPECT_EQ(log.Texts(Zeltra::LogLevel::Error), std::vector<std::string>{"[Kelvane] " + said});
    try {
        decryption->ReadBytes({.bundleName = "raw", .fileLoadPath = _file});
        ADD_FAILURE() << "read without a key configuration";
    } catch (const Kelvane::InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), said);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyOfAnotherScheme,
    ::testing::Values(MismatchCase{"XorKeyWhereAesIsExpected", "aes", "XorConfig",
                                   "the Xor key configuration \"XorConfig\", not the Aes one \"AesConfig\""},
                      MismatchCase{"TypeInAnotherLetterCase", "xor", "CHACHA20CONFIG",
                                   "the ChaCha20 key configuration \"ChaCha20Config\", not the Xor one \"XorConfig\""},
                      MismatchCase{
                          "TypeOfNoScheme", "chacha20", "TextAsset",
                          "a data asset of type \"TextAsset\", not the ChaCha20 key configuration \"ChaCha20Config\""}),
    [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace EncryptTest
