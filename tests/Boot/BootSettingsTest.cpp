// Boot settings from a configuration file and the command line, as they reach the boot component of the real
// boot scene; and the range-checked parse of the two enumerations they use.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "App/BootSettings.h"
#include "Platform/Errors/Exceptions.h"
#include "tests/Boot/BootFixture.h"
#include "tests/Support/TempDirectory.h"

namespace BootTest {
namespace {

using Kelvane::App::BootSettings;
using Kelvane::Core::Encrypt::EncryptionOption;
using Kelvane::Core::Update::TargetPlatform;
using Kelvane::Testing::TempDirectory;
using ::testing::HasSubstr;

namespace Update = Kelvane::Core::Update;
namespace Encrypt = Kelvane::Core::Encrypt;

struct Reached {
    TargetPlatform targetPlatform;
    EncryptionOption encryptionOption;
    std::string packageName;
    bool appendTimeTicks;
    int versionFreshnessSeconds = 60;
};

class BootSettingsTest : public BootFixture {
public:
    // The settings of the boot component built by the boot scene with `settings` applied.
    Reached Boot(const BootSettings& settings) {
        configure = [&settings](Bootstrap& bootstrap) { settings.ApplyTo(bootstrap); };
        driver.Start(Kelvane::App::BootScene::Name);
        const auto& boot = BootFixture::Boot();
        return {boot.targetPlatform, boot.encryptionOption, boot.packageName, boot.appendTimeTicks,
                boot.versionFreshnessSeconds};
    }

    TempDirectory dir;
};

TEST_F(BootSettingsTest, FileAndCommandLineValuesReachTheBootComponentWithTheCommandLineWinning) {
    struct Case {
        const char* name;
        std::string file;  // empty: no file
        std::map<std::string, std::string> commandLine;
        Reached expected;
    };
    const std::vector<Case> cases{
        {"defaults", "", {}, {TargetPlatform::Regular, EncryptionOption::Xor, "main", true}},
        {"names in the file",
         R"({"targetPlatform": "WeChat", "encryptionOption": "ChaCha20", "packageName": "dlc", "appendTimeTicks": false, "versionFreshnessSeconds": 0})",
         {},
         {TargetPlatform::WeChat, EncryptionOption::ChaCha20, "dlc", false, 0}},
        {"numbers in the file",
         R"({"targetPlatform": 5, "encryptionOption": 2})",
         {},
         {TargetPlatform::TapTap, EncryptionOption::Aes, "main", true}},
        {"names and numbers on the command line",
         "",
         {{"targetPlatform", "1"},
          {"encryptionOption", "ChaCha20"},
          {"appendTimeTicks", "false"},
          {"versionFreshnessSeconds", "15"}},
         {TargetPlatform::Standalone, EncryptionOption::ChaCha20, "main", false, 15}},
        {"scheme names in any letter case",
         R"({"encryptionOption": "chacha20"})",
         {{"encryptionOption", "AES"}},
         {TargetPlatform::Regular, EncryptionOption::Aes, "main", true}},
        {"the command line wins over the file",
         R"({"targetPlatform": "Douyin", "encryptionOption": 3, "packageName": "fromFile"})",
         {{"targetPlatform", "Alipay"}, {"packageName", "fromCommandLine"}},
         {TargetPlatform::Alipay, EncryptionOption::ChaCha20, "fromCommandLine", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        BootSettings settings;
        if (!c.file.empty()) settings.LoadFile(dir.Write("launcher.json", c.file));
        for (const auto& [name, value] : c.commandLine) settings.SetText(name, value);
        const Reached reached = Boot(settings);
        EXPECT_EQ(reached.targetPlatform, c.expected.targetPlatform);
        EXPECT_EQ(reached.encryptionOption, c.expected.encryptionOption);
        EXPECT_EQ(reached.packageName, c.expected.packageName);
        EXPECT_EQ(reached.appendTimeTicks, c.expected.appendTimeTicks);
        EXPECT_EQ(reached.versionFreshnessSeconds, c.expected.versionFreshnessSeconds);
    }
}

TEST_F(BootSettingsTest, OutOfRangeAndMistypedValuesNameTheSettingItsOriginAndTheAllowedValues) {
    const std::string platforms = "expected Regular, Standalone, WeChat, Douyin, Alipay, TapTap or 0-5.";
    const std::string options = "expected Xor, Aes, ChaCha20 or 1-3.";
    const std::string seconds = "expected whole seconds from 0 to 86400.";
    struct Case {
        std::string file;  // empty: the command-line value below
        std::string name;
        std::string value;
        std::string message;  // after "Bad boot setting "; FILE stands for the file's path
    };
    const std::vector<Case> cases{
        {R"({"targetPlatform": 6})", "", "", "'targetPlatform' in FILE = 6: " + platforms},
        {R"({"targetPlatform": -1})", "", "", "'targetPlatform' in FILE = -1: " + platforms},
        {R"({"targetPlatform": 1.0})", "", "", "'targetPlatform' in FILE = 1.0: " + platforms},
        {R"({"encryptionOption": 0})", "", "", "'encryptionOption' in FILE = 0: " + options},
        {R"({"encryptionOption": 4294967298})", "", "", "'encryptionOption' in FILE = 4294967298: " + options},
        {R"({"encryptionOption": 18446744073709551615})", "", "",
         "'encryptionOption' in FILE = 18446744073709551615: " + options},
        {R"({"encryptionOption": "rot13"})", "", "", "'encryptionOption' in FILE = \"rot13\": " + options},
        {R"({"targetPlatform": ["WeChat"]})", "", "", "'targetPlatform' in FILE = [\"WeChat\"]: " + platforms},
        {"", "encryptionOption", "7", "--encryptionOption = \"7\": " + options},
        {"", "targetPlatform", "99", "--targetPlatform = \"99\": " + platforms},
        {"", "targetPlatform", "2147483648", "--targetPlatform = \"2147483648\": " + platforms},
        {"", "targetPlatform", " 1", "--targetPlatform = \" 1\": " + platforms},
        {"", "targetPlatform", "", "--targetPlatform = \"\": " + platforms},
        {R"({"versionFreshnessSeconds": -1})", "", "", "'versionFreshnessSeconds' in FILE = -1: " + seconds},
        {R"({"versionFreshnessSeconds": 1.5})", "", "", "'versionFreshnessSeconds' in FILE = 1.5: " + seconds},
        {R"({"versionFreshnessSeconds": 86401})", "", "", "'versionFreshnessSeconds' in FILE = 86401: " + seconds},
        {"", "versionFreshnessSeconds", "1m", "--versionFreshnessSeconds = \"1m\": " + seconds},
        {R"({"releasePublicKeys": "not-a-key"})", "", "",
         "'releasePublicKeys' in FILE = \"not-a-key\": The release public key 'not-a-key' is not usable: Not base64 "
         "text: its length is not a multiple of 4. Make one with `kelvane-pack signing-keygen --release`."},
        {"", "releasePublicKeys", "lFzLlpUJH2F8XJdBlhvUI4tWM2wQSzXC9oSZNpla41s=,AAAAAAAAAAAAAAAAAAAAAA==",
         "--releasePublicKeys = \"lFzLlpUJH2F8XJdBlhvUI4tWM2wQSzXC9oSZNpla41s=,AAAAAAAAAAAAAAAAAAAAAA==\": The "
         "release public key 'AAAAAAAAAAAAAAAAAAAAAA==' is not usable: A release public key is 16 bytes of base64, "
         "not 32 (an Ed25519 key). Make one with `kelvane-pack signing-keygen --release`."},
        {R"({"streamsInFlight": -1})", "", "", "'streamsInFlight' in FILE = -1: expected a whole number from 0."},
        {R"({"minBytesPerSecond": 2147483648})", "", "",
         "'minBytesPerSecond' in FILE = 2147483648: expected a whole number from 0."},
        {"", "streamsInFlight", "64k", "--streamsInFlight = \"64k\": expected a whole number from 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + c.name + "=" + c.value);
        BootSettings settings;
        const auto file = dir.Write("bad.json", c.file);
        std::string expected = "Bad boot setting " + c.message;
        if (const auto at = expected.find("FILE"); at != std::string::npos) expected.replace(at, 4, file.string());
        try {
            if (c.file.empty()) {
                settings.SetText(c.name, c.value);
            } else {
                settings.LoadFile(file);
            }
            ADD_FAILURE() << "accepted";
        } catch (const Kelvane::ArgumentException& error) {
            EXPECT_EQ(error.Message(), expected);
        }
    }
}

TEST_F(BootSettingsTest, AConfigurationFileThatIsNotAnObjectOfSettingsIsRefusedNamingTheFile) {
    const std::string deep = R"({"packageName": )" + std::string(50000, '[') + std::string(50000, ']') + "}";
    std::string wideButShallow = R"({"packageName": [1)";
    for (int i = 0; i < 100000; ++i) wideButShallow += ",1111";
    wideButShallow += "]}";
    struct Case {
        std::string text;
        std::string reason;  // after "The configuration file 'FILE' "
    };
    const std::vector<Case> cases{
        {deep, "nests objects and arrays deeper than 64 levels."},
        {std::string(50000, '['), "nests objects and arrays deeper than 64 levels."},
        {R"({"packageName": "main", "targetPlatform": -1e400})", "holds a number out of range at \"targetPlatform\": "},
        {"{\"packageName\": ", "is not JSON: "},
        {"[1, 2]", "must hold one JSON object of boot settings."},
        {wideButShallow, ""},  // shallow: reaches the setting, whose message shows a cut excerpt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto file = dir.Write("launcher.json", c.text);
        BootSettings settings;
        try {
            settings.LoadFile(file);
            ADD_FAILURE() << "accepted";
        } catch (const Kelvane::ArgumentException& error) {
            if (c.reason.empty()) {
                EXPECT_THAT(error.Message(),
                            HasSubstr("Bad boot setting 'packageName' in " + file.string() + " = [1,1111"));
                EXPECT_LT(error.Message().size(), 300U);
            } else {
                EXPECT_THAT(error.Message(),
                            ::testing::StartsWith("The configuration file '" + file.string() + "' " + c.reason));
            }
        }
    }
}

TEST_F(BootSettingsTest, AnErrorMessageShowsAtMostALineOfALongValue) {
    BootSettings settings;
    const std::string longValue(100000, 'x');
    try {
        settings.SetText("targetPlatform", longValue);
        ADD_FAILURE() << "accepted";
    } catch (const Kelvane::ArgumentException& error) {
        EXPECT_THAT(error.Message(), HasSubstr("--targetPlatform = \"" + std::string(79, 'x') + "...: expected"));
        EXPECT_LT(error.Message().size(), 200U);
    }
}

TEST(EnumerationParse, NamesAndNumbersInRangeOnly) {
    struct Case {
        const char* text;
        std::optional<TargetPlatform> platform;
        std::optional<EncryptionOption> option;
    };
    const std::vector<Case> cases{
        {"Regular", TargetPlatform::Regular, std::nullopt},
        {"TapTap", TargetPlatform::TapTap, std::nullopt},
        {"Xor", std::nullopt, EncryptionOption::Xor},
        {"ChaCha20", std::nullopt, EncryptionOption::ChaCha20},
        {"0", TargetPlatform::Regular, std::nullopt},
        {"1", TargetPlatform::Standalone, EncryptionOption::Xor},
        {"3", TargetPlatform::Douyin, EncryptionOption::ChaCha20},
        {"4", TargetPlatform::Alipay, std::nullopt},
        {"5", TargetPlatform::TapTap, std::nullopt},
        {"6", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"wechat", std::nullopt, std::nullopt},
        {"AES", std::nullopt, EncryptionOption::Aes},  // scheme names in any letter case, platforms exact
        {"chacha20", std::nullopt, EncryptionOption::ChaCha20},
        {"Aes ", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {"1x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Update::ParseTargetPlatform(c.text), c.platform);
        EXPECT_EQ(Encrypt::ParseEncryptionOption(c.text), c.option);
    }
}

TEST(EnumerationParse, NamesEveryValueAndNumbersTheRest) {
    EXPECT_EQ(Update::ToString(TargetPlatform::WeChat), "WeChat");
    EXPECT_EQ(Update::ToString(static_cast<TargetPlatform>(7)), "7");
    EXPECT_EQ(Encrypt::ToString(EncryptionOption::Aes), "Aes");
    EXPECT_EQ(Encrypt::ToString(static_cast<EncryptionOption>(0)), "0");
    for (std::int32_t value = 0; value <= 5; ++value) {
        const auto platform = static_cast<TargetPlatform>(value);
        EXPECT_EQ(Update::ParseTargetPlatform(Update::ToString(platform)), platform);
    }
    for (std::int32_t value = 1; value <= 3; ++value) {
        const auto option = static_cast<EncryptionOption>(value);
        EXPECT_EQ(Encrypt::ParseEncryptionOption(Encrypt::ToString(option)), option);
    }
}

}  // namespace
}  // namespace BootTest
