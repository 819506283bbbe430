// The services of each scheme against real bundles: made with the engine's writer, encrypted with the
// primitives, loaded the way the package manager loads them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EncryptTestSupport.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Executor.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Bundles/AssetBundleCreateRequest.h"
#include "Runtime/Encrypt/Bundle/SchemeBundle.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "Runtime/Encrypt/Shared/AesUtil.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"
#include "Runtime/Encrypt/Stream/XorStream.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace EncryptTest {
namespace {

using namespace Kelvane::Core::Encrypt;
using Kelvane::Packages::BundleFileInfo;
using Kelvane::Packages::WebBundleFileInfo;

// Runs the services of each scheme in this process on data encrypted with the cipher primitives,
// and compares the results with the plain bytes. Schemes() supplies the rows, and SchemeServices
// makes a new scheme per test and writes the encrypted files with the checksum of their plain
// content. XOR's regular and asynchronous loads go through an open stream, while the other loads
// work from decrypted memory. SchemeEdgeCases covers single ciphers and altered key files. A
// service keeps the configuration it was built with, so key files must be in place before it is
// first taken.
struct SchemeCase {
    std::string name;
    std::string label;      // as in the refusal texts
    std::string className;  // of the key configuration
    std::string cliName;    // --scheme of kelvane-pack
    // A factory and not an instance, because the rows outlive the tests and a scheme caches its
    // services: a shared one would carry one test's configuration into the next.
    std::function<std::shared_ptr<IBundleEncryptionConfig>()> make;
    std::function<Bytes(const Bytes& plain, const TestKeys& keys)> encrypt;
    bool streamed;  // regular and asynchronous loads read through an XorStream
};

// Readable test names in ctest and failure output.
void PrintTo(const SchemeCase& testCase, std::ostream* out) { *out << testCase.name; }

// The encrypt functions call the primitives because the schemes' own Encryption() services refuse
// to work at run time.
std::vector<SchemeCase> Schemes() {
    return {
        {"Xor", "XOR", "XorConfig", "xor", [] { return std::make_shared<Bundle::XorBundle>(); },
         [](const Bytes& plain, const TestKeys& keys) {
             // XorBuffer works in place, so it gets a copy and the caller's plain bytes stay fit
             // for comparison.
             Bytes encrypted = plain;
             XorBuffer(encrypted, keys.xorKey);
             return encrypted;
         },
         true},
        {"Aes", "AES", "AesConfig", "aes", [] { return std::make_shared<Bundle::AesBundle>(); },
         [](const Bytes& plain, const TestKeys& keys) {
             return Shared::AesUtil::AesEncrypt(plain, keys.aesKey, keys.aesIv);
         },
         false},
        {"ChaCha20", "ChaCha20", "ChaCha20Config", "chacha20",
         [] { return std::make_shared<Bundle::ChaCha20Bundle>(); },
         [](const Bytes& plain, const TestKeys& keys) {
             return Shared::ChaCha20Util::ChaCha20Encrypt(plain, keys.chaChaKey, keys.chaChaNonce);
         },
         false},
    };
}

class SchemeServices : public ResourcesFixture, public ::testing::WithParamInterface<SchemeCase> {
protected:
    // The encrypted file on disk, described as the package manager describes it.
    BundleFileInfo WriteEncrypted(const std::string& name, const Bytes& plain) {
        const auto path = _dir / "cache" / name;
        WriteFile(path, GetParam().encrypt(plain, _keys));
        return {
            .bundleName = name, .fileLoadPath = path.string(), .fileLoadCRC = Zeltra::AssetBundleChecksum::Of(plain)};
    }

    BundleFileInfo WriteBundle() { return WriteEncrypted("ui.bundle", _plainBundle); }

    // A failed ASSERT leaves just this helper: a null bundle is reported without being
    // dereferenced, and the calling test goes on.
    static void ExpectHelloText(const std::shared_ptr<Zeltra::AssetBundle>& bundle) {
        ASSERT_NE(bundle, nullptr);
        const auto text = bundle->LoadText(TestBundle::AssetName);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), TestBundle::Text);
    }

    const Bytes _plainBundle = TestBundle::Make();
    // Made while the fixture is constructed, before SetUp has written the key files. That works
    // because a configuration is looked up when a service is built, not when the scheme is made.
    const std::shared_ptr<IBundleEncryptionConfig> _scheme = GetParam().make();
};

TEST_P(SchemeServices, LoadBundleGivesTheBundle) {
    const auto result = _scheme->Decryption()->LoadBundle(WriteBundle());
    ExpectHelloText(result.bundle);
    EXPECT_EQ(result.createRequest, nullptr);
    // Under XOR the bundle is read through the stream the package manager keeps open.
    EXPECT_EQ(std::dynamic_pointer_cast<XorStream>(result.managedStream) != nullptr, GetParam().streamed);
    // The cast above also gives null for a stream of another class, so this line is what rules out
    // any stream under AES and ChaCha20.
    EXPECT_EQ(result.managedStream != nullptr, GetParam().streamed);
}

TEST_P(SchemeServices, LoadBundleAsyncGivesAPendingRequest) {
    const auto file = WriteBundle();
    const auto result = _scheme->Decryption()->LoadBundleAsync(file);
    EXPECT_EQ(result.bundle, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<XorStream>(result.managedStream) != nullptr, GetParam().streamed);
    EXPECT_EQ(result.managedStream != nullptr, GetParam().streamed);
    ASSERT_NE(result.createRequest, nullptr);
    EXPECT_FALSE(result.createRequest->isDone());

    // AES and ChaCha20 decrypted the whole file already; XOR holds it open.
    std::filesystem::remove(file.fileLoadPath);
    Kelvane::Async::Executor::Shared().WaitIdle();
    Kelvane::Async::Scheduler::Main().RunUpdate(0);
    ASSERT_TRUE(result.createRequest->isDone());
    if (auto error = result.createRequest->error()) FAIL() << Kelvane::MessageOf(error);
    ExpectHelloText(result.createRequest->assetBundle());
}

// The missing stream is expected for XOR as well: the fallback leaves the caller nothing to keep
// open.
TEST_P(SchemeServices, LoadBundleFallbackLoadsFromMemory) {
    const auto result = _scheme->Decryption()->LoadBundleFallback(WriteBundle());
    ExpectHelloText(result.bundle);
    EXPECT_EQ(result.createRequest, nullptr);
    EXPECT_EQ(result.managedStream, nullptr);
}

TEST_P(SchemeServices, LoadWebBundleDecryptsTheDownloadedBytes) {
    const auto result =
        _scheme->WebDecryption()->LoadWebBundle({.bundleName = "ui.bundle",
                                                 .fileLoadCRC = Zeltra::AssetBundleChecksum::Of(_plainBundle),
                                                 .fileData = GetParam().encrypt(_plainBundle, _keys)});
    ExpectHelloText(result.bundle);
}

// XOR's LoadBundle is the one call here that throws. AES and ChaCha20 load despite the wrong
// checksum, and so does the fallback under each scheme.
TEST_P(SchemeServices, OnlyStreamLoadsPassTheChecksumOn) {
    auto file = WriteBundle();
    // Flipping one bit gives a value that is sure to differ from the right one.
    file.fileLoadCRC ^= 1;
    if (GetParam().streamed) {
        EXPECT_THROW(_scheme->Decryption()->LoadBundle(file), Kelvane::IOException);
    } else {
        ExpectHelloText(_scheme->Decryption()->LoadBundle(file).bundle);
    }
    ExpectHelloText(_scheme->Decryption()->LoadBundleFallback(file).bundle);
}

TEST_P(SchemeServices, RawFilesReadAsPlainBytesAndText) {
    // 1000 fits no cipher's unit: it is 62 * 16 + 8 for AES, so padding has to be stripped, 15 *
    // 64 + 40 for ChaCha20, and 43 * 23 + 11 for the XOR key, which therefore ends partway
    // through.
    const Bytes plain = Pattern(1000, 21);
    EXPECT_EQ(_scheme->Decryption()->ReadBytes(WriteEncrypted("raw.bin", plain)), plain);
    EXPECT_EQ(_scheme->Decryption()->ReadText(WriteEncrypted("raw.txt", ToBytes("OK"))), "OK");
    EXPECT_EQ(_scheme->Decryption()->ReadText(WriteEncrypted("utf8.txt", ToBytes("版本 ✓"))), "版本 ✓");
}

TEST_P(SchemeServices, ManifestRestoreGivesThePlainManifest) {
    const Bytes manifest = ToBytes(R"({"packageVersion": "1.0.3", "bundles": ["ui.bundle"]})");
    const auto restore = _scheme->ManifestEncryptionConfig()->Decryption();
    // The manifest is encrypted with the same keys as the bundles, so this also shows that one key
    // configuration serves both.
    EXPECT_EQ(restore->Restore(GetParam().encrypt(manifest, _keys)), manifest);
}

TEST_P(SchemeServices, AMissingFileIsAFileError) {
    const BundleFileInfo file{.bundleName = "gone", .fileLoadPath = (_dir / "gone.bundle").string(), .fileLoadCRC = 0};
    const auto decryption = _scheme->Decryption();
    EXPECT_THROW(decryption->LoadBundle(file), Kelvane::FileNotFoundException);
    // The asynchronous load has to throw from the call itself, not hand out a request that fails
    // in a later update.
    EXPECT_THROW(decryption->LoadBundleAsync(file), Kelvane::FileNotFoundException);
    EXPECT_THROW(decryption->LoadBundleFallback(file), Kelvane::FileNotFoundException);
    EXPECT_THROW(decryption->ReadBytes(file), Kelvane::FileNotFoundException);
}

// Compares the type name and the whole message, which is stricter than EXPECT_THROW, as that
// accepts derived classes too. An exception outside Kelvane::Exception is not caught here and
// reaches gtest, which fails the test.
void ExpectError(const std::function<void()>& call, const std::string& typeName, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "expected " << typeName << ": " << message;
    } catch (const Kelvane::Exception& error) {
        EXPECT_STREQ(error.TypeName(), typeName.c_str());
        EXPECT_EQ(error.Message(), message);
    }
}

// The key configurations are installed at this point, so the refusal does not come from a lack of
// keys.
TEST_P(SchemeServices, EncryptionIsRefusedAtRunTime) {
    const auto file = WriteBundle();
    ExpectError([&] { _scheme->Encryption()->EncryptBundle(file); }, "NotSupportedException",
                GetParam().label + " encryption is only supported in Zeltra Editor");
    ExpectError([&] { _scheme->ManifestEncryptionConfig()->Encryption()->Process(ToBytes("{}")); },
                "NotSupportedException", GetParam().label + " manifest encryption is only supported in Zeltra Editor");
}

TEST_P(SchemeServices, WithoutAConfigurationEveryDecryptionFails) {
    RemoveConfig(GetParam().className);
    const auto scheme = GetParam().make();
    Zeltra::LogCapture log;
    const auto decryption = scheme->Decryption();
    const auto web = scheme->WebDecryption();
    const auto manifest = scheme->ManifestEncryptionConfig();
    EXPECT_EQ(log.Texts(Zeltra::LogLevel::Error).size(), 3u);  // one line per service built

    const auto file = WriteBundle();
    const std::string message = "No " + GetParam().className +
                                " key configuration was found in the built-in resources (EncryptConfigs/" +
                                GetParam().className + "); create one with `kelvane-pack keygen --scheme " +
                                GetParam().cliName + " --out " + ConfigFile(GetParam().className).string() + "`.";
    const std::vector<std::function<void()>> requests{
        [&] { decryption->LoadBundle(file); },
        [&] { decryption->LoadBundleAsync(file); },
        [&] { decryption->LoadBundleFallback(file); },
        [&] { decryption->ReadBytes(file); },
        [&] { decryption->ReadText(file); },
        [&] { web->LoadWebBundle({.bundleName = "ui", .fileLoadCRC = 0, .fileData = ReadFile(file.fileLoadPath)}); },
        [&] { manifest->Decryption()->Restore(ReadFile(file.fileLoadPath)); },
    };
    for (const auto& request : requests) ExpectError(request, "InvalidOperationException", message);
    // The refusals do not need a configuration.
    ExpectError([&] { scheme->Encryption()->EncryptBundle(file); }, "NotSupportedException",
                GetParam().label + " encryption is only supported in Zeltra Editor");
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeServices, ::testing::ValuesIn(Schemes()),
                         [](const auto& testCase) { return testCase.param.name; });

class SchemeEdgeCases : public ResourcesFixture {};

// Moving a vector keeps its storage, so an equal data pointer at the end means the manifest was
// decrypted in place, without a copy.
TEST_F(SchemeEdgeCases, XorManifestRestoreHandsBackTheVeryBuffer) {
    const Bytes manifest = ToBytes(R"({"packageVersion": "1.0.3"})");
    Bytes stored = manifest;
    XorBuffer(stored, _keys.xorKey);
    // Read before the call, because stored gives up its buffer when it is moved.
    const auto* data = stored.data();

    const auto restored = Bundle::XorBundle().ManifestEncryptionConfig()->Decryption()->Restore(std::move(stored));
    EXPECT_EQ(restored.data(), data);
    EXPECT_EQ(restored, manifest);
}

// 1000 is 62 * 16 + 8, so 8 bytes of padding fill the last block and 63 * 16 = 1008 bytes are
// stored. ReadBytes has to take the padding off again.
TEST_F(SchemeEdgeCases, AnAesFileOf1000BytesIsStoredAs1008) {
    const Bytes plain = Pattern(1000, 33);
    const auto path = _dir / "raw.bin";
    WriteFile(path, Shared::AesUtil::AesEncrypt(plain, _keys.aesKey, _keys.aesIv));
    EXPECT_EQ(std::filesystem::file_size(path), 1008u);
    EXPECT_EQ(Bundle::AesBundle().Decryption()->ReadBytes({.bundleName = "raw", .fileLoadPath = path.string()}), plain);
}

TEST_F(SchemeEdgeCases, WithoutAesConfigPackageInitializationLogsTwiceAndTheFirstDecryptionFails) {
    RemoveConfig("AesConfig");
    const std::string line =
        "[Kelvane] EncryptConfig<AesConfig> not found in Resources/EncryptConfigs/. Please create it in the Editor "
        "first.";
    Bundle::AesBundle scheme;
    Zeltra::LogCapture log;
    // What package initialization takes: the manifest restore service and the bundle decryption service.
    const auto restore = scheme.ManifestEncryptionConfig()->Decryption();
    const auto decryption = scheme.Decryption();
    ASSERT_NE(restore, nullptr);
    ASSERT_NE(decryption, nullptr);
    EXPECT_EQ(log.lines(),
              (std::vector<Zeltra::LogLine>{{Zeltra::LogLevel::Error, line}, {Zeltra::LogLevel::Error, line}}));

    EXPECT_THROW(restore->Restore(ToBytes("manifest")), Kelvane::InvalidOperationException);

    // A configuration that appears later is found by a new look-up, but services already built keep theirs.
    WriteConfig("AesConfig", {{"key", Base64(_keys.aesKey)}, {"iv", Base64(_keys.aesIv)}});
    EXPECT_NE(Config::AesConfig::Instance(), nullptr);
    EXPECT_EQ(scheme.Decryption(), decryption);
    EXPECT_THROW(decryption->ReadBytes({.bundleName = "x", .fileLoadPath = ConfigFile("AesConfig").string()}),
                 Kelvane::InvalidOperationException);
}

// The calls below include building the scheme and taking the service, so the test fixes the
// message but leaves open which of these steps throws.
TEST_F(SchemeEdgeCases, KeyMaterialOfTheWrongSizeFailsWithTheCiphersMessage) {
    WriteConfig("AesConfig", {{"key", Base64(Pattern(16, 1))}, {"iv", Base64(_keys.aesIv)}});
    WriteConfig("ChaCha20Config", {{"key", Base64(_keys.chaChaKey)}, {"nonce", Base64(Pattern(8, 1))}});
    // Drops whatever instance is loaded, so the services below read the files just written.
    Forget<Config::AesConfig>();
    Forget<Config::ChaCha20Config>();
    const auto path = _dir / "file.bin";
    // 64 is a multiple of 16, so AES has no reason to object to the length of the data instead of
    // the key.
    WriteFile(path, Pattern(64, 2));
    const BundleFileInfo file{.bundleName = "file", .fileLoadPath = path.string(), .fileLoadCRC = 0};

    ExpectError([&] { Bundle::AesBundle().Decryption()->LoadBundle(file); }, "ArgumentException",
                "AES-256 requires a 32-byte key, got 16 bytes");
    ExpectError([&] { Bundle::ChaCha20Bundle().Decryption()->ReadBytes(file); }, "ArgumentException",
                "ChaCha20 requires a 12-byte nonce, got 8 bytes");
}

// Here the configuration is found but its key has no bytes to repeat over the data. Reads must
// throw the same exception type as without a configuration, not hand the stored bytes back.
TEST_F(SchemeEdgeCases, AnEmptyXorKeyFailsEveryRead) {
    WriteConfig("XorConfig", {{"key", ""}});
    Forget<Config::XorConfig>();
    const auto path = _dir / "ui.bundle";
    // Stored unencrypted on purpose: if an empty key were treated as doing nothing, this bundle
    // would load and the first check would fail.
    WriteFile(path, TestBundle::Make());
    const BundleFileInfo file{.bundleName = "ui", .fileLoadPath = path.string(), .fileLoadCRC = 0};
    Bundle::XorBundle scheme;
    EXPECT_THROW(scheme.Decryption()->LoadBundle(file), Kelvane::InvalidOperationException);
    EXPECT_THROW(scheme.Decryption()->ReadBytes(file), Kelvane::InvalidOperationException);
    EXPECT_THROW(scheme.ManifestEncryptionConfig()->Decryption()->Restore(ToBytes("{}")),
                 Kelvane::InvalidOperationException);
}

}  // namespace
}  // namespace EncryptTest
