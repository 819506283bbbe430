// kelvane-pack keygen / encrypt / decrypt through the real binary.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "EncryptTestSupport.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "Runtime/Encrypt/Config/KeyJson.h"
#include "Runtime/Encrypt/Schemes.h"
#include "tests/Support/RunProgram.h"

namespace EncryptTest {
namespace {

using Kelvane::Core::Encrypt::Config::KeyJson;

using RunResult = Kelvane::Testing::ProgramResult;

// Runs the kelvane-pack binary as a separate process and judges it by its exit code, its captured
// output and the files it leaves behind. The round trip goes from keygen to encrypt to decrypt and
// then loads the encrypted bundle in this process, which ties the tool's key file and cipher to
// the launcher's. A second parameterized suite feeds bad configurations and inputs to both
// commands, and the single tests cover replacing a key file, scheme names and a wrong AES key.
// Within a test, later steps read the files that earlier ones wrote.
RunResult RunPack(const std::vector<std::string>& arguments) {
    return Kelvane::Testing::RunProgram(KELVANE_PACK_PATH, arguments);
}

// One row of the round trip. The scheme string is passed to --scheme and also becomes the test
// name, so it has to be unique and made of characters gtest accepts in names.
struct SchemeCase {
    std::string scheme;
    std::string className;
    // Base64 fields with their decoded lengths (the XOR key: 16 to 128 bytes).
    std::vector<std::pair<std::string, std::size_t>> fields;
    // AES adds padding even to whole blocks, so the length is rounded down to 16 and gains one
    // block: 5000 bytes become 312 * 16 + 16 = 5008, and 32 become 48. The other schemes keep the
    // length.
    std::size_t EncryptedLength(std::size_t plain) const { return scheme == "aes" ? plain / 16 * 16 + 16 : plain; }
};

// Readable test names in ctest and failure output.
void PrintTo(const SchemeCase& testCase, std::ostream* out) { *out << testCase.scheme; }

// Needs the resources fixture because the last step loads a key configuration in this process.
class KelvanePackRoundTrip : public ResourcesFixture, public ::testing::WithParamInterface<SchemeCase> {};

// Uses the scheme table's factory and not EncryptionMapping, whose schemes and services are shared
// across the process and could still hold a key from an earlier test. The name must be one that
// FindScheme knows, since the result is dereferenced directly.
std::shared_ptr<Kelvane::Core::Encrypt::IBundleEncryptionConfig> FreshScheme(const std::string& scheme) {
    return Kelvane::Core::Encrypt::FindScheme(scheme)->makeBundle();
}

TEST_P(KelvanePackRoundTrip, KeygenEncryptDecryptGivesTheInputBackAndTheLauncherLoadsIt) {
    const auto& param = GetParam();
    const auto config = (_dir / "key.asset.json").string();
    auto result = RunPack({"keygen", "--scheme", param.scheme, "--out", config});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const auto file = nlohmann::json::parse(ReadFile(config));
    EXPECT_EQ(file.at("type"), param.className);
    const auto& data = file.at("data");
    for (const auto& [field, length] : param.fields) {
        const auto bytes = KeyJson::FromBase64(data.at(field).get<std::string>());
        ASSERT_TRUE(bytes) << field;
        if (param.scheme == "xor") {
            EXPECT_GE(bytes->size(), 16u);
            EXPECT_LE(bytes->size(), 128u);
        } else {
            EXPECT_EQ(bytes->size(), length) << field;
        }
    }

    const Bytes plain = TestBundle::Make();
    WriteFile(_dir / "plain.bin", plain);
    result = RunPack({"encrypt", "--scheme", param.scheme, "--config", config, (_dir / "plain.bin").string(),
                      (_dir / "encrypted.bin").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const Bytes encrypted = ReadFile(_dir / "encrypted.bin");
    EXPECT_EQ(encrypted.size(), param.EncryptedLength(plain.size()));
    EXPECT_NE(encrypted, plain);

    result = RunPack({"decrypt", "--scheme", param.scheme, "--config", config, (_dir / "encrypted.bin").string(),
                      (_dir / "decrypted.bin").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(ReadFile(_dir / "decrypted.bin"), plain);

    // The launcher, given the key file as its key configuration, loads the encrypted bundle.
    WriteFile(ConfigFile(param.className), ReadFile(config));
    const auto loaded =
        FreshScheme(param.scheme)
            ->Decryption()
            ->LoadBundle({.bundleName = "ui", .fileLoadPath = (_dir / "encrypted.bin").string(), .fileLoadCRC = 0});
    ASSERT_NE(loaded.bundle, nullptr);
    const auto text = loaded.bundle->LoadText(TestBundle::AssetName);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), TestBundle::Text);
}

INSTANTIATE_TEST_SUITE_P(Schemes, KelvanePackRoundTrip,
                         ::testing::Values(SchemeCase{"xor", "XorConfig", {{"key", 0}}},
                                           SchemeCase{"aes", "AesConfig", {{"key", 32}, {"iv", 16}}},
                                           SchemeCase{"chacha20", "ChaCha20Config", {{"key", 32}, {"nonce", 12}}}),
                         [](const auto& testCase) { return testCase.param.scheme; });

// What stands at the input path: a regular file, nothing, or a directory, which exists but cannot
// be read as a file.
enum class Input { File, Missing, Directory };

// One failing run. The expected message is an fmt format string, so a literal brace in it would
// have to be doubled.
struct BadInputCase {
    std::string name;
    std::string scheme;
    std::string configText;  // empty: no config file at all
    Input input;
    std::string expectedMessage;  // part of the error output; {config} and {in} stand for the files' paths
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// BadInputCase.
void PrintTo(const BadInputCase& testCase, std::ostream* out) { *out << testCase.name; }

// Does without the resources fixture because the configurations are read by the tool's process,
// not by this one.
class KelvanePackBadInput : public ::testing::TestWithParam<BadInputCase> {
protected:
    TempDirectory _dir;
};

TEST_P(KelvanePackBadInput, ExitsWithOneAndWritesNoOutput) {
    const auto& param = GetParam();
    const auto config = _dir / "key.asset.json";
    if (!param.configText.empty()) WriteFile(config, param.configText);
    const auto in = _dir / "in.bin";
    if (param.input == Input::File) WriteFile(in, Pattern(100, 3));
    if (param.input == Input::Directory) std::filesystem::create_directory(in);
    const auto out = _dir / "out.bin";
    const auto expected = fmt::format(fmt::runtime(param.expectedMessage), fmt::arg("config", config.string()),
                                      fmt::arg("in", in.string()));

    for (const char* command : {"encrypt", "decrypt"}) {
        const auto result = RunPack(
            {command, "--scheme", param.scheme, "--config", config.string(), (_dir / "in.bin").string(), out.string()});
        EXPECT_EQ(result.exitCode, 1) << command << ": " << result.output;
        EXPECT_NE(result.output.find(expected), std::string::npos) << command << ": " << result.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << command;
    }
    // Nothing half-written is left beside the output either.
    for (const auto& entry : std::filesystem::directory_iterator(_dir.path()))
        EXPECT_TRUE(entry.path().filename() == "key.asset.json" || entry.path().filename() == "in.bin") << entry.path();
}

// Inserts data as raw text, where ConfigAsset takes parsed JSON, so a case controls exactly what
// the file holds. Doubled braces print as single ones: type "X" with data "[1]" gives {"type":
// "X", "data": [1]}.
std::string Asset(std::string_view type, std::string_view data) {
    return fmt::format(R"({{"type": "{}", "data": {}}})", type, data);
}

// A well-formed key file, which lets the input cases get past the configuration checks. The
// wrong-key test also encrypts with it.
const std::string aesKey =
    Asset("AesConfig", R"({"key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "iv": "3q2+7wABAgMEBQYHCAkKCw=="})");

INSTANTIATE_TEST_SUITE_P(
    Cases, KelvanePackBadInput,
    ::testing::Values(
        BadInputCase{"MissingConfig", "aes", "", Input::File,
                     "cannot read the key configuration: Could not open '{config}': No such file or directory"},
        BadInputCase{"NotJson", "aes", "key = 1", Input::File,
                     "'{config}' is not a key configuration: it is not JSON: "},
        BadInputCase{"NotAnObject", "aes", "[1]", Input::File,
                     "'{config}' is not a key configuration: it is not a JSON object"},
        BadInputCase{"TypeOnly", "aes", R"({"type": "AesConfig"})", Input::File,
                     "'{config}' is not a key configuration: it has no \"data\" object"},
        BadInputCase{"NoType", "aes", R"({"data": {}})", Input::File,
                     "'{config}' is not a key configuration: it has no \"type\" string"},
        BadInputCase{"DeeplyNestedData", "aes", R"({"type": "AesConfig", "data": )" + std::string(20000, '['),
                     Input::File,
                     "'{config}' is not a key configuration: it nests objects and arrays deeper than 64 levels"},
        BadInputCase{"OtherSchemesConfig", "aes", Asset("XorConfig", R"({"key": "AQID"})"), Input::File,
                     "'{config}' holds the Xor key configuration \"XorConfig\", not the Aes one \"AesConfig\" "
                     "(expected a key configuration made by `kelvane-pack keygen --scheme aes --out <file>`)"},
        BadInputCase{"MissingField", "aes",
                     Asset("AesConfig", R"({"key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})"), Input::File,
                     "{config}: the field \"iv\" is missing"},
        BadInputCase{"NotBase64", "chacha20",
                     Asset("ChaCha20Config", R"({"key": "not base64!", "nonce": "AAAAAAAAAAAAAAAA"})"), Input::File,
                     "{config}: the field \"key\" is not valid base64"},
        BadInputCase{"ShortAesKey", "aes",
                     Asset("AesConfig", R"({"key": "AAECAwQFBgcICQoLDA0ODw==", "iv": "3q2+7wABAgMEBQYHCAkKCw=="})"),
                     Input::File, "{config}: AES-256 requires a 32-byte key, got 16 bytes"},
        BadInputCase{
            "ShortChaCha20Nonce", "chacha20",
            Asset("ChaCha20Config", R"({"key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "nonce": "AAAAAA=="})"),
            Input::File, "{config}: ChaCha20 requires a 12-byte nonce, got 4 bytes"},
        BadInputCase{"EmptyXorKey", "xor", Asset("XorConfig", R"({"key": ""})"), Input::File,
                     "{config}: the field \"key\" is empty; the XOR key needs at least one byte"},
        BadInputCase{"MissingInput", "aes", aesKey, Input::Missing,
                     "cannot read the input file: Could not open '{in}': No such file or directory"},
        BadInputCase{"InputIsADirectory", "aes", aesKey, Input::Directory,
                     "cannot read the input file: Could not read '{in}': Is a directory"}),
    [](const auto& testCase) { return testCase.param.name; });

// The first file's bytes serve both outcomes: they must be unchanged after the refusal and
// different after --force, which shows that new key material was written and not just that the
// flag was accepted.
TEST(KelvanePack, KeygenReplacesAnExistingKeyFileOnlyWithForce) {
    TempDirectory dir;
    const auto file = (dir / "key.asset.json").string();
    ASSERT_EQ(RunPack({"keygen", "--scheme", "chacha20", "--out", file}).exitCode, 0);
    const Bytes first = ReadFile(file);

    const auto refused = RunPack({"keygen", "--scheme", "chacha20", "--out", file});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("already exists; pass --force to replace it"), std::string::npos) << refused.output;
    EXPECT_EQ(ReadFile(file), first);

    ASSERT_EQ(RunPack({"keygen", "--scheme", "chacha20", "--out", file, "--force"}).exitCode, 0);
    EXPECT_NE(ReadFile(file), first);
}

TEST(KelvanePack, SchemeTakesItsOwnNamesAndTheLaunchersEncryptionOptionValues) {
    TempDirectory dir;
    struct Case {
        std::string scheme;
        std::string configClass;  // empty: refused
    };
    const std::vector<Case> cases{
        {"xor", "XorConfig"},
        {"aes", "AesConfig"},
        {"chacha20", "ChaCha20Config"},
        {"Xor", "XorConfig"},
        {"Aes", "AesConfig"},
        {"ChaCha20", "ChaCha20Config"},
        {"1", "XorConfig"},
        {"2", "AesConfig"},
        {"3", "ChaCha20Config"},
        {"AES", "AesConfig"},
        {"XOR", "XorConfig"},
        {"chaCha20", "ChaCha20Config"},
        {"0", ""},
        {"4", ""},
        {"rot13", ""},
        {"", ""},
        {"-2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("--scheme '" + c.scheme + "'");
        const auto file = (dir / "key.asset.json").string();
        std::filesystem::remove(file);
        const auto result = RunPack({"keygen", "--scheme", c.scheme, "--out", file});
        if (c.configClass.empty()) {
            EXPECT_NE(result.exitCode, 0);
            EXPECT_NE(result.output.find("unknown scheme \"" + c.scheme +
                                         "\": expected xor, aes, chacha20 (or as the launcher's encryptionOption: "
                                         "Xor, Aes, ChaCha20 or 1-3)"),
                      std::string::npos)
                << result.output;
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(nlohmann::json::parse(ReadFile(file))["type"], c.configClass);
    }
}

// A wrong key shows up here through the padding, and a wrongly decrypted last block can by chance
// end in bytes that form valid padding. Keys, IV and input are therefore fixed, which makes the
// outcome repeatable; after changing one of them, check that this decryption still fails.
TEST(KelvanePack, DecryptUnderTheWrongAesKeyFailsWithoutOutput) {
    TempDirectory dir;
    WriteFile(dir / "a.json", aesKey);
    // Same IV, key bytes 0..30 and 0x20 at the end: the last block's padding does not check out.
    WriteFile(dir / "b.json", Asset("AesConfig", R"({"key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHiA=",
                                                    "iv": "3q2+7wABAgMEBQYHCAkKCw=="})"));
    // 4096 is a multiple of 16, so the last encrypted block holds padding alone.
    WriteFile(dir / "plain.bin", Pattern(4096, 11));
    ASSERT_EQ(RunPack({"encrypt", "--scheme", "aes", "--config", (dir / "a.json").string(),
                       (dir / "plain.bin").string(), (dir / "enc.bin").string()})
                  .exitCode,
              0);
    const auto result = RunPack({"decrypt", "--scheme", "aes", "--config", (dir / "b.json").string(),
                                 (dir / "enc.bin").string(), (dir / "out.bin").string()});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

}  // namespace
}  // namespace EncryptTest
