// One keystream per file: two bundles of one package, built under ChaCha20 or AES, no longer show what one key and
// one fixed nonce showed of their plain bytes, each bundle and the manifest carry a nonce of their own, and the
// launcher's services read both the new stores and a format-1 package under the configured nonce.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Runtime/Encrypt/Bundle/DecryptionServices.h"
#include "Runtime/Encrypt/Ciphers/Aes.h"
#include "Runtime/Encrypt/Ciphers/ChaCha20.h"
#include "Runtime/Encrypt/Config/KeyConfig.h"
#include "Runtime/Encrypt/Manifest/ManifestRestore.h"
#include "Runtime/Encrypt/Schemes.h"
#include "Tools/Publish/ChunkedBundleWriter.h"
#include "Tools/Publish/PackageBuilder.h"
#include "Tools/Publish/PublisherScheme.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/TempDirectory.h"

namespace ChannelTest {
namespace {

namespace Encrypt = Kelvane::Core::Encrypt;
namespace Packages = Kelvane::Packages;
using Bytes = std::vector<std::uint8_t>;

Bytes Xored(const Bytes& a, const Bytes& b) {
    Bytes out(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i] ^ b[i];
    return out;
}

// What two files encrypted under one keystream show of their plain bytes: under ChaCha20 the XOR of the stored
// files is the XOR of the plain ones; under AES-CBC equal first plain blocks give equal first stored blocks.
bool ChaCha20Leaks(const Bytes& stored0, const Bytes& stored1, const Bytes& plain0, const Bytes& plain1) {
    return Xored(stored0, stored1) == Xored(plain0, plain1);
}
bool AesLeaks(const Bytes& stored0, const Bytes& stored1, const Bytes&, const Bytes&) {
    return std::equal(stored0.begin(), stored0.begin() + 16, stored1.begin());
}

struct Built {
    Packages::PackageManifest manifest;
    std::vector<Bytes> bundles;  // in the manifest's order
    std::vector<Bytes> indexes;  // the chunk index beside each
    Bytes manifestFile;
};

class Keystream : public ::testing::Test {
public:
    Keystream() {
        // Two folders, two bundles: the same text under two locations, so the plain archives start alike (the same
        // local header, CRC and sizes) and differ from the location on.
        temp.Write("source/Assets/A/Words.txt", std::string(3000, 'w'));
        temp.Write("source/Assets/B/Words.txt", std::string(3000, 'w'));
    }

    Built Build(const std::string& out, const Encrypt::Publish::PublisherScheme* scheme) const {
        Packages::PackageBuildOptions options;
        options.source = temp / "source";
        options.outRoot = temp / out;
        options.version = "1.0";
        if (scheme) {
            options.scheme = scheme->Name();
            options.encryption = scheme->EncryptionServices();
            options.manifestProcess = scheme->ManifestProcessServices();
        }
        const auto result = Packages::PackageBuilder::Build(options);
        Built built{result.manifest, {}, {}, {}};
        for (const auto& bundle : result.manifest.bundles) {
            built.bundles.push_back(Kelvane::Testing::ReadBytes(result.packageDirectory / bundle.fileName));
            built.indexes.push_back(Kelvane::Testing::ReadBytes(result.packageDirectory / bundle.chunkIndex.fileName));
        }
        built.manifestFile = Kelvane::Testing::ReadBytes(result.packageDirectory / "main_1.0.manifest");
        return built;
    }

    Kelvane::Testing::TempDirectory temp{"kelvane-keystream"};
};

TEST_F(Keystream, TwoBundlesOfOnePackageNoLongerShowTheirPlainBytes) {
    struct Case {
        const char* scheme;
        std::size_t nonceLength;
        std::function<bool(const Bytes&, const Bytes&, const Bytes&, const Bytes&)> leaks;
    };
    const std::vector<Case> cases{{"chacha20", 12, ChaCha20Leaks}, {"aes", 16, AesLeaks}};
    const auto plain = Build("plain", nullptr);
    ASSERT_EQ(plain.bundles.size(), 2U);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        const auto& row = *Encrypt::FindScheme(c.scheme);
        const auto keys = Encrypt::ParseKeyConfiguration(row, Encrypt::GenerateKeyConfiguration(row), "test keys");
        const Encrypt::Publish::PublisherScheme scheme(c.scheme, keys);
        // The fault: one key and the configured nonce for both files.
        ASSERT_TRUE(c.leaks(keys.encrypt(plain.bundles[0]), keys.encrypt(plain.bundles[1]), plain.bundles[0],
                            plain.bundles[1]));

        const auto built = Build(std::string("built-") + c.scheme, &scheme);
        ASSERT_EQ(built.bundles.size(), 2U);
        const auto& nonce0 = built.manifest.bundles[0].nonce;
        const auto& nonce1 = built.manifest.bundles[1].nonce;
        EXPECT_EQ(nonce0.size(), c.nonceLength);
        EXPECT_NE(nonce0, nonce1);
        // What each bundle holds: the unencrypted build's bytes with its nonce written into its chunk index.
        const auto plain0 = keys.decryptWith(built.bundles[0], nonce0);
        const auto plain1 = keys.decryptWith(built.bundles[1], nonce1);
        EXPECT_EQ(plain0, Packages::ChunkedBundleWriter::WithNonce({plain.bundles[0], plain.indexes[0]}, nonce0).plain);
        EXPECT_EQ(plain1, Packages::ChunkedBundleWriter::WithNonce({plain.bundles[1], plain.indexes[1]}, nonce1).plain);
        EXPECT_FALSE(c.leaks(built.bundles[0], built.bundles[1], plain0, plain1));
        // The manifest's own nonce travels in its clear header, unlike either bundle's.
        const auto header = std::string(built.manifestFile.begin(), built.manifestFile.begin() + 5);
        EXPECT_EQ(header, std::string("KPMN") + static_cast<char>(c.nonceLength));
        const Bytes manifestNonce(built.manifestFile.begin() + 5, built.manifestFile.begin() + 5 + c.nonceLength);
        EXPECT_NE(manifestNonce, nonce0);
        EXPECT_NE(manifestNonce, nonce1);
        // Reproducible: the same source and key give the same bytes.
        const auto again = Build(std::string("again-") + c.scheme, &scheme);
        EXPECT_EQ(again.bundles, built.bundles);
        EXPECT_EQ(again.manifestFile, built.manifestFile);
    }
}

// The launcher's services: a bundle under the nonce its manifest names, a format-1 bundle and manifest under the
// configured nonce.
template <class TCipher>
void ExpectBothStoresRead(const std::string& schemeName, const Kelvane::Testing::TempDirectory& temp) {
    SCOPED_TRACE(schemeName);
    const auto& row = *Encrypt::FindScheme(schemeName);
    const auto text = Encrypt::GenerateKeyConfiguration(row);
    const auto keys = Encrypt::ParseKeyConfiguration(row, text, "test keys");
    auto config = std::make_shared<Encrypt::Config::KeyConfig<TCipher>>();
    config->FromJson(nlohmann::json::parse(text).at("data"), "test keys");
    const Encrypt::Bundle::DecryptionServices<TCipher> bundles(config);
    const Encrypt::Manifest::ManifestRestore<TCipher> manifests(config);

    const Bytes plain(5000, 7);
    const auto nonce = keys.fileNonce("bundle", plain);
    const auto own = keys.encryptWith(plain, nonce);
    const auto fixed = keys.encrypt(plain);
    for (const auto& [file, stored, fileNonce] :
         {std::tuple{"own.bundle", own, nonce}, std::tuple{"fixed.bundle", fixed, Bytes{}}}) {
        temp.Write(file, std::string(stored.begin(), stored.end()));
        EXPECT_EQ(bundles.ReadBytes({.bundleName = file, .fileLoadPath = (temp / file).string(), .nonce = fileNonce}),
                  plain)
            << file;
    }

    Packages::PackageManifest formatOne;
    formatOne.formatVersion = 1;
    formatOne.packageName = "main";
    formatOne.packageVersion = "1.0";
    formatOne.scheme = schemeName;
    const auto encoded = Packages::ManifestFile::Store(formatOne, nullptr);
    EXPECT_EQ(manifests.Restore(keys.encrypt(encoded)), encoded) << "a format-1 store, under the configured nonce";
    const Encrypt::Publish::PublisherScheme scheme(schemeName, keys);
    EXPECT_EQ(manifests.Restore(scheme.ManifestProcessServices()->Process(encoded)), encoded)
        << "a store with its own nonce";
}

TEST_F(Keystream, TheLaunchersServicesReadOwnNoncesAndFormatOneStores) {
    ExpectBothStoresRead<Encrypt::Ciphers::ChaCha20>("chacha20", temp);
    ExpectBothStoresRead<Encrypt::Ciphers::Aes>("aes", temp);
}

}  // namespace
}  // namespace ChannelTest
