// Key configurations: loading from the built-in resources, the missing-configuration line, the JSON form and
// fresh key material.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <ostream>
#include <string>

#include "EncryptTestSupport.h"
#include "tests/Support/LogCapture.h"

namespace EncryptTest {
namespace {

using namespace Kelvane::Core::Encrypt::Config;
using Zeltra::LogLevel;

// Checks how key configurations are found, parsed, encoded and generated. The fixture-based tests
// write, replace or remove an asset file, call Instance() and read the captured log: a loaded
// configuration is kept, while a failed lookup logs an error and is tried again on the next call.
// The remaining tests need no files and exercise the JSON form, the base64 codec and RegenerateKey
// directly. This constant is the line expected whenever the AES configuration ends up missing,
// whatever the cause.
const std::string missingAesLine =
    "[Kelvane] EncryptConfig<AesConfig> not found in Resources/EncryptConfigs/. Please create it in the Editor "
    "first.";

class EncryptConfigTest : public ResourcesFixture {};

TEST_F(EncryptConfigTest, InstanceLoadsTheConfigurationOnceAndKeepsIt) {
    Zeltra::LogCapture log;
    const auto config = AesConfig::Instance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->key, _keys.aesKey);
    EXPECT_EQ(config->iv, _keys.aesIv);
    // With the file gone, the next call can only succeed from memory; comparing pointers shows it
    // is the same object and not a reload.
    RemoveConfig("AesConfig");
    EXPECT_EQ(AesConfig::Instance(), config);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(EncryptConfigTest, AMissingConfigurationIsLoggedAndLookedUpAgainOnEveryAccess) {
    RemoveConfig("AesConfig");
    Zeltra::LogCapture log;
    EXPECT_EQ(AesConfig::Instance(), nullptr);
    EXPECT_EQ(AesConfig::Instance(), nullptr);
    // Two accesses give two lines, so the null result is not remembered.
    EXPECT_EQ(log.Texts(LogLevel::Error), (std::vector<std::string>{missingAesLine, missingAesLine}));

    // The file appears after two failed lookups, and the next access must pick it up without a
    // restart or reset.
    WriteConfig("AesConfig", {{"key", Base64(_keys.aesKey)}, {"iv", Base64(_keys.aesIv)}});
    log.Clear();
    const auto config = AesConfig::Instance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->iv, _keys.aesIv);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(EncryptConfigTest, TheLineNamesTheClass) {
    RemoveConfig("XorConfig");
    RemoveConfig("ChaCha20Config");
    Zeltra::LogCapture log;
    EXPECT_EQ(XorConfig::Instance(), nullptr);
    EXPECT_EQ(ChaCha20Config::Instance(), nullptr);
    EXPECT_EQ(log.Texts(LogLevel::Error),
              (std::vector<std::string>{
                  "[Kelvane] EncryptConfig<XorConfig> not found in Resources/EncryptConfigs/. Please create it in "
                  "the Editor first.",
                  "[Kelvane] EncryptConfig<ChaCha20Config> not found in Resources/EncryptConfigs/. Please create it "
                  "in the Editor first."}));
}

TEST_F(EncryptConfigTest, AnAssetOfAnotherTypeCountsAsMissing) {
    WriteFile(ConfigFile("AesConfig"), ConfigAsset("XorConfig", {{"key", Base64(_keys.xorKey)}}));
    Zeltra::LogCapture log;
    EXPECT_EQ(AesConfig::Instance(), nullptr);
    // Said as what it is: the scheme found, the one expected, and the command that makes the right key.
    EXPECT_EQ(log.Texts(LogLevel::Error),
              std::vector<std::string>{"[Kelvane] EncryptConfigs/AesConfig holds the Xor key configuration "
                                       "\"XorConfig\", not the Aes one \"AesConfig\"; make one with `kelvane-pack "
                                       "keygen --scheme aes --out " +
                                       ConfigFile("AesConfig").string() + "`."});
}

struct MalformedCase {
    std::string name;
    std::string data;          // the asset's "data" as JSON text
    std::string expectedText;  // part of the logged error
};

// Readable test names in ctest and failure output.
void PrintTo(const MalformedCase& testCase, std::ostream* out) { *out << testCase.name; }

class MalformedConfig : public ResourcesFixture, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedConfig, IsALoggedErrorAndCountsAsMissing) {
    // The data is parsed before it is put into the asset, so each case must be valid JSON that is
    // wrong only in shape or content.
    WriteFile(ConfigFile("AesConfig"), ConfigAsset("AesConfig", nlohmann::json::parse(GetParam().data)));
    Zeltra::LogCapture log;
    EXPECT_EQ(AesConfig::Instance(), nullptr);
    const auto errors = log.Texts(LogLevel::Error);
    // Two errors are expected, the specific reason and then the usual missing line. The assertion
    // stops the test before the indexing below could run past the end.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(GetParam().expectedText), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("EncryptConfigs/AesConfig"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], missingAesLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedConfig,
                         ::testing::Values(MalformedCase{"NotAnObject", "[1, 2]", "has no \"data\" object"},
                                           MalformedCase{"MissingIv", R"({"key": "AQID"})",
                                                         "the field \"iv\" is missing"},
                                           MalformedCase{"NumberKey", R"({"key": 12, "iv": "AQID"})",
                                                         "the field \"key\" must be a base64 string"},
                                           MalformedCase{"BadBase64", R"({"key": "AQID", "iv": "AQ=D"})",
                                                         "the field \"iv\" is not valid base64"}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(EncryptConfigJson, FieldsAreBase64AndRoundTrip) {
    ChaCha20Config written;
    written.RegenerateKey();
    const auto data = written.ToJson();
    // A round trip alone would pass with any reversible encoding, so the text is also compared
    // with base64 made separately.
    EXPECT_EQ(data.at("key"), Base64(written.key));
    EXPECT_EQ(data.at("nonce"), Base64(written.nonce));
    ChaCha20Config read;
    read.FromJson(data, "test");
    EXPECT_EQ(read.key, written.key);
    EXPECT_EQ(read.nonce, written.nonce);
}

struct Base64Case {
    std::string text;
    std::optional<Bytes> bytes;  // nullopt: rejected
};

// For "+/+/" the four 6-bit values are 62, 63, 62, 63, which join to FB FF BF. The rejected texts
// cover missing, misplaced and excess padding, whitespace, and the URL-safe alphabet's "-" and
// "_".
TEST(KeyJsonBase64, DecodesOnlyPaddedStandardBase64) {
    const std::vector<Base64Case> cases{
        {"", Bytes{}},
        {"AQID", Bytes{1, 2, 3}},
        {"AQI=", Bytes{1, 2}},
        {"AQ==", Bytes{1}},
        {"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
        {"AQI", std::nullopt},
        {"AQ", std::nullopt},
        {"A===", std::nullopt},
        {"AQ=I", std::nullopt},
        {"AQ I", std::nullopt},
        {"AQI=\n", std::nullopt},
        {"-_-_", std::nullopt},
        {"AQID====", std::nullopt},
    };
    for (const auto& c : cases) {
        // Comparing optionals keeps the empty text, which decodes to zero bytes, apart from a
        // rejected one, which gives nullopt.
        EXPECT_EQ(KeyJson::FromBase64(c.text), c.bytes) << '"' << c.text << '"';
        // Only accepted texts have bytes to encode again, and each must come back exactly as
        // written, padding included.
        if (c.bytes) {
            EXPECT_EQ(KeyJson::ToBase64(*c.bytes), c.text);
        }
    }
}

TEST(EncryptConfigRegenerateKey, GivesFreshKeysOfTheSchemesSizes) {
    AesConfig aes;
    aes.RegenerateKey();
    EXPECT_EQ(aes.key.size(), 32u);
    EXPECT_EQ(aes.iv.size(), 16u);
    // A copy, since the next RegenerateKey replaces the member; two random 32-byte keys have no
    // realistic chance of being equal.
    const auto firstKey = aes.key;
    aes.RegenerateKey();
    EXPECT_NE(aes.key, firstKey);

    ChaCha20Config chaCha;
    chaCha.RegenerateKey();
    EXPECT_EQ(chaCha.key.size(), 32u);
    EXPECT_EQ(chaCha.nonce.size(), 12u);

    XorConfig xorConfig;
    // Unlike the other schemes, this key's length varies too. A set keeps the lengths distinct and
    // sorted, so its first and last elements are the shortest and longest drawn. Even draws over
    // the 128 - 16 + 1 = 113 lengths would give about 105 distinct values, leaving a wide margin
    // above 50.
    std::set<std::size_t> lengths;
    for (int i = 0; i < 300; ++i) {
        xorConfig.RegenerateKey();
        lengths.insert(xorConfig.key.size());
    }
    EXPECT_GE(*lengths.begin(), 16u);
    EXPECT_LE(*lengths.rbegin(), 128u);
    // 300 draws from 113 lengths: a fixed length (or a narrow range) would show.
    EXPECT_GT(lengths.size(), 50u);
}

}  // namespace
}  // namespace EncryptTest
