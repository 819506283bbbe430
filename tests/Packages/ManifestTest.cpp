// The manifest format: round trips, the rules every manifest keeps, and stored manifests the manager refuses.

#include <gmock/gmock.h>

#include "Platform/Packages/Manifest/ManifestCodec.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/Manifest/ManifestJson.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

// A SHA-256 in hexadecimal has 64 digits, so Hash('a') has the right form without being the hash
// of real data.
std::string Hash(char digit) { return std::string(64, digit); }

PackageManifest SampleManifest() {
    PackageManifest manifest{
        .packageName = "main", .packageVersion = "1.0", .scheme = "aes", .bundles = {}, .assets = {}};
    manifest.bundles.push_back({Hash('a') + ".bundle", Hash('a'), 1008, 0xDEADBEEF, {}});
    manifest.bundles.push_back({Hash('b') + ".bundle", Hash('b'), 4096, 7, {0}});
    manifest.bundles[1].layout = BundleLayout::Chunked;
    manifest.bundles[1].nonce = std::vector<std::uint8_t>(12, 0x5A);
    manifest.bundles[1].chunkIndex = {Hash('b') + ".chunks", 96, Hash('d')};
    manifest.assets.push_back({CodeLocation, 0, AssetKind::TextAsset});
    manifest.assets.push_back({"Assets/场景/Game.zeltra", 1, AssetKind::Scene});
    return manifest;
}

TEST(ManifestCodec, RoundTripsThroughPellixAndJson) {
    const auto manifest = SampleManifest();
    EXPECT_EQ(ManifestCodec::Decode(ManifestCodec::Encode(manifest)), manifest);
    EXPECT_EQ(ManifestJson::FromJson(ManifestJson::ToJson(manifest)), manifest);
    // The second manifest is built anew, so equal contents must give equal bytes, whichever object
    // they come from.
    EXPECT_EQ(ManifestCodec::Encode(manifest), ManifestCodec::Encode(SampleManifest())) << "deterministic bytes";
}

PackageManifest FormatOneManifest() {
    auto manifest = SampleManifest();
    manifest.formatVersion = 1;
    for (auto& bundle : manifest.bundles) {
        bundle.layout = BundleLayout::Whole;
        bundle.nonce.clear();
        bundle.chunkIndex = {};
    }
    return manifest;
}

TEST(ManifestCodec, FormatOneStaysReadableAndIsWrittenAsItWas) {
    const auto manifest = FormatOneManifest();
    const auto bytes = ManifestCodec::Encode(manifest);
    EXPECT_EQ(bytes[4], 1) << "the format version written is the manifest's own";
    EXPECT_EQ(ManifestCodec::Decode(bytes), manifest);
    EXPECT_EQ(ManifestJson::FromJson(ManifestJson::ToJson(manifest)), manifest);
    // Format 2 adds the same five values to every bundle, and nothing else.
    auto asTwo = manifest;
    asTwo.formatVersion = 2;
    const auto bytesTwo = ManifestCodec::Encode(asTwo);
    EXPECT_GT(bytesTwo.size(), bytes.size());
    EXPECT_EQ(ManifestCodec::Decode(bytesTwo), asTwo);
}

TEST(ManifestCodec, RefusesManifestsThatBreakTheRules) {
    struct Case {
        const char* name;
        std::function<void(PackageManifest&)> damage;
        std::string message;
    };
    const std::vector<Case> cases{
        {"path as bundle name", [](auto& m) { m.bundles[0].fileName = "../x"; }, "bundle 0 is named '../x'"},
        {"hash not the name's", [](auto& m) { m.bundles[0].sha256 = Hash('c'); }, "does not carry the SHA-256"},
        {"bundle twice", [](auto& m) { m.bundles[1] = m.bundles[0]; }, "is listed twice"},
        {"negative size", [](auto& m) { m.bundles[0].size = -1; }, "negative size"},
        {"dependency out of range", [](auto& m) { m.bundles[1].dependencies = {2}; }, "depends on bundle 2"},
        {"self dependency", [](auto& m) { m.bundles[1].dependencies = {1}; }, "depends on bundle 1"},
        {"asset bundle out of range", [](auto& m) { m.assets[0].bundle = 5; }, "is in bundle 5"},
        {"location twice", [](auto& m) { m.assets[1].location = m.assets[0].location; }, "is listed twice"},
        {"empty location", [](auto& m) { m.assets[0].location.clear(); }, "an empty location"},
        {"unknown kind", [](auto& m) { m.assets[0].kind = static_cast<AssetKind>(9); }, "unknown kind 9"},
        {"version with a slash", [](auto& m) { m.packageVersion = "1/../../x"; }, "is not a usable version"},
        {"unknown layout", [](auto& m) { m.bundles[0].layout = static_cast<BundleLayout>(7); }, "unknown layout 7"},
        {"nonce too long", [](auto& m) { m.bundles[0].nonce.resize(33); }, "a nonce of 33 bytes"},
        {"chunked without an index", [](auto& m) { m.bundles[1].chunkIndex = {}; }, "not a usable file name"},
        {"index named as a path", [](auto& m) { m.bundles[1].chunkIndex.fileName = "../i"; }, "'../i'"},
        {"index without a hash", [](auto& m) { m.bundles[1].chunkIndex.sha256 = "x"; }, "has no SHA-256"},
        {"index of no size", [](auto& m) { m.bundles[1].chunkIndex.size = 0; }, "has a size of 0"},
        {"whole with an index", [](auto& m) { m.bundles[0].chunkIndex = m.bundles[1].chunkIndex; },
         "stored whole and yet names a chunk index"},
    };
    for (const auto& c : cases) {
        auto manifest = SampleManifest();
        c.damage(manifest);
        const auto bytes = ManifestCodec::Encode(manifest);
        try {
            ManifestCodec::Decode(bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ManifestFormatException& error) {
            EXPECT_THAT(error.Message(), HasSubstr(c.message)) << c.name;
        }
    }
}

TEST(ManifestCodec, AFormatOneManifestCannotCarryFormatTwoFields) {
    const std::vector<std::function<void(ManifestBundle&)>> additions{
        [](auto& b) { b.layout = BundleLayout::Chunked; },
        [](auto& b) { b.nonce = {1}; },
        [](auto& b) { b.chunkIndex.size = 1; },
    };
    for (std::size_t i = 0; i < additions.size(); ++i) {
        auto manifest = FormatOneManifest();
        additions[i](manifest.bundles[0]);
        EXPECT_THROW(ManifestCodec::Validate(manifest), ManifestFormatException) << "addition " << i;
        EXPECT_THROW(ManifestCodec::Encode(manifest), ManifestFormatException)
            << "addition " << i << ": encoding it would drop the field";
    }
}

TEST(ManifestCodec, EveryTruncationIsRefusedAsTruncated) {
    const auto bytes = ManifestCodec::Encode(SampleManifest());
    // Covers each proper prefix, from no bytes at all to one byte short of the whole. None may be
    // read as a shorter valid manifest or end in another type of exception.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        try {
            ManifestCodec::Decode(std::span(bytes).first(length));
            ADD_FAILURE() << "accepted " << length << " of " << bytes.size() << " bytes";
        } catch (const ManifestFormatException& error) {
            EXPECT_THAT(error.Message(), ::testing::AnyOf(HasSubstr("truncated"), HasSubstr("absent")))
                << "at " << length;
        }
    }
    // The opposite case: a complete manifest followed by one extra byte is refused too, so Decode
    // has to account for the whole input.
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_THROW(ManifestCodec::Decode(longer), ManifestFormatException);
}

class RefusedManifestTest : public ManagerFixture {};

TEST_F(RefusedManifestTest, StoredManifestsThatCannotBeTrustedAreRefusedWithTheirCause) {
    struct Case {
        const char* name;
        std::string buildScheme;
        bool otherKey;  // read with another key than the one it was made with
        std::function<Bytes(Bytes plain)> damage;
        std::string cause;  // alternatives separated by '|'
    };
    const auto truncate = [](Bytes plain) {
        plain.resize(plain.size() / 2);
        return plain;
    };
    const auto formatThree = [](Bytes plain) {
        plain[4] = 3;
        return plain;
    };
    const auto pathBundle = [](Bytes) {
        auto manifest = SampleManifest();
        manifest.bundles[0].fileName = "../x";
        return ManifestCodec::Encode(manifest);
    };
    const auto otherPackage = [](Bytes) {
        auto manifest = SampleManifest();
        manifest.packageName = "dlc";
        return ManifestCodec::Encode(manifest);
    };
    const auto same = [](Bytes plain) { return plain; };
    const std::vector<Case> cases{
        {"truncated", "xor", false, truncate, "it is truncated"},
        {"unknown format", "chacha20", false, formatThree,
         "it is of manifest format version 3, and this launcher reads format versions 1 to 2 only"},
        {"wrong xor key", "xor", true, same, "it does not start like a package manifest"},
        {"wrong chacha20 key", "chacha20", true, same, "it does not start like a package manifest"},
        // One wrong key in 256 still ends in sound padding; then the magic tells.
        {"wrong aes key", "aes", true, same, "it could not be restored with the package's key|it does not start like"},
        {"path as bundle name", "aes", false, pathBundle, "bundle 0 is named '../x', which is not a bundle file name"},
        {"another package's", "xor", false, otherPackage, "it belongs to the package 'dlc'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewRun();
        const auto scheme = MakeScheme(c.buildScheme);
        const auto reader = c.otherKey ? MakeScheme(c.buildScheme) : scheme;
        const auto path = BuiltinDirectory() / "main_1.0.manifest";
        WriteFile(path, scheme.publisher->Encrypt(c.damage(ManifestCodec::Encode(SampleManifest()))));
        auto package = OpenOffline(reader);
        auto update = package->UpdatePackageManifestAsync("1.0", 60);
        Expect(update, OperationStatus::Failed);
        const auto prefix = "Package 'main': the manifest '" + path.string() + "' is refused: ";
        std::vector<::testing::Matcher<std::string>> causes;
        for (std::size_t from = 0, bar = 0; bar != std::string::npos; from = bar + 1) {
            bar = c.cause.find('|', from);
            causes.push_back(HasSubstr(prefix + c.cause.substr(from, bar - from)));
        }
        EXPECT_THAT(update->Error(), ::testing::AnyOfArray(causes));
        EXPECT_FALSE(package->IsLocationKnown(CodeLocation));
    }
}

TEST_F(RefusedManifestTest, ARefusedCachedManifestIsReplacedByTheBuiltinOne) {
    const auto scheme = MakeScheme("aes");
    WriteSource(temp / "source", GameFiles());
    BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    // Three bytes that are no manifest, stored under the name the cache uses for version 1.0, so
    // the update meets them there.
    WriteFile(CacheDirectory() / "main_1.0.manifest", Bytes{1, 2, 3});
    auto package = OpenOnline(scheme, true);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), OperationStatus::Succeeded);
    // Compares the stored files byte for byte: the broken cached file must be overwritten, not
    // merely passed over.
    EXPECT_EQ(ReadFile(CacheDirectory() / "main_1.0.manifest"), ReadFile(BuiltinDirectory() / "main_1.0.manifest"));
    EXPECT_EQ(LoadText(*package, CodeLocation), "code v1");
}

TEST_F(RefusedManifestTest, VersionsThatCouldNameAPathAreRefusedBeforeAnyFileIsRead) {
    const auto scheme = MakeScheme("xor");
    auto package = OpenOffline(scheme);
    for (const std::string version : {"../1.0", "1.0/..", "", "a b"}) {
        auto update = package->UpdatePackageManifestAsync(version, 60);
        Expect(update, OperationStatus::Failed);
        EXPECT_EQ(update->Error(),
                  "Package 'main': '" + version + "' is not a usable version (letters, digits, '.', '_' and '-').");
    }
}

}  // namespace
}  // namespace PackagesTest
