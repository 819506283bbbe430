#include "Platform/Zeltra/Bundles/AssetBundle.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"
#include "Platform/Zeltra/Files/FileStream.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "tests/ZeltraBundle/BundleTestFiles.h"

namespace {

using namespace Zeltra;
using namespace ZeltraBundleTests;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view CodePath = "Assets/HotUpdate/Compiled/HotUpdate.Code.dll.bytes";
constexpr std::string_view TitlePath = "Assets/UI/Title.txt.bytes";
constexpr std::string_view ScenePath = "Assets/HotUpdate/Scenes/Main.zeltra";
constexpr std::string_view SceneJson = R"({"name":"Main","objects":[]})";

// Built once and returned by reference, so iterators from separate calls belong to the same vector
// and can be paired as a range.
const std::vector<std::uint8_t>& CodeBytes() {
    static const auto bytes = Pattern(70'000, 1);
    return bytes;
}

// The order matters: the code entry comes first and is 70,000 bytes long, so byte 1000 of the file
// falls inside its data, which the stream tests below rely on. The title holds multi-byte UTF-8,
// and the last entry is empty to keep "empty" and "absent" apart.
AssetBundleWriter SampleWriter() {
    AssetBundleWriter writer("hotupdate");
    writer.Add(std::string(CodePath), CodeBytes());
    writer.AddText(std::string(TitlePath), "\xE5\x90\xAF\xE5\x8A\xA8 Start");
    writer.AddText(std::string(ScenePath), SceneJson);
    writer.Add("Assets/Empty.bytes", {});
    return writer;
}

std::shared_ptr<FileStream> OpenFile(const std::filesystem::path& path) {
    return std::make_shared<FileStream>(path, FileMode::Open, FileAccess::Read, FileShare::Read);
}

// Runs a load that should fail and returns the text of its IOException. A load that succeeds is
// recorded as a test failure and gives an empty string; any other exception type passes through
// and fails the test by itself.
std::string MessageOfLoad(const std::function<void()>& load) {
    try {
        load();
    } catch (const Kelvane::IOException& error) {
        return error.Message();
    }
    ADD_FAILURE() << "the load did not raise IOException";
    return {};
}

class BundleTest : public ::testing::Test {
protected:
    // These three must keep their order: path is built from dir, and crc comes from writing the
    // sample to path.
    TempDirectory dir;
    std::filesystem::path path = dir / "hotupdate.bundle";
    std::uint32_t crc = SampleWriter().WriteTo(path);
};

// Each way of loading the same file must give the same bundle.
struct Loader {
    const char* name;
    // Every loader takes the checksum so that all share one signature; the unchecked ones ignore
    // it.
    std::function<std::shared_ptr<AssetBundle>(const std::filesystem::path&, std::uint32_t crc)> load;
};

const Loader Loaders[] = {
    {"StreamChecked",
     [](const auto& path, auto crc) { return AssetBundle::LoadFromStream(OpenFile(path), crc, 2048); }},
    {"StreamUnchecked", [](const auto& path, auto) { return AssetBundle::LoadFromStream(OpenFile(path), 0, 2048); }},
    {"MemoryChecked", [](const auto& path, auto crc) { return AssetBundle::LoadFromMemory(ReadFile(path), crc); }},
    {"MemoryUnchecked", [](const auto& path, auto) { return AssetBundle::LoadFromMemory(ReadFile(path)); }},
};

// GoogleTest finds this overload when it prints a parameter, so a failure shows the loader's name
// instead of raw bytes.
void PrintTo(const Loader& loader, std::ostream* out) { *out << loader.name; }

class BundleRoundTrip : public BundleTest, public ::testing::WithParamInterface<Loader> {};

TEST_P(BundleRoundTrip, GivesBackEveryEntryAsWritten) {
    const auto bundle = GetParam().load(path, crc);

    EXPECT_EQ(bundle->Name(), "hotupdate");
    EXPECT_TRUE(bundle->IsLoaded());
    // ElementsAre also checks the order, which is the order of adding with the scene left out. The
    // scene is listed only by GetAllScenePaths.
    EXPECT_THAT(bundle->GetAllAssetNames(), ElementsAre(CodePath, TitlePath, "Assets/Empty.bytes"));
    EXPECT_THAT(bundle->GetAllScenePaths(), ElementsAre(ScenePath));
    EXPECT_TRUE(bundle->Contains(CodePath));
    EXPECT_TRUE(bundle->Contains(ScenePath));
    // Differs from TitlePath only in the case of one letter, so lookups must be case-sensitive.
    EXPECT_FALSE(bundle->Contains("Assets/UI/title.txt.bytes"));

    EXPECT_EQ(bundle->LoadBytes(CodePath), CodeBytes());
    // An empty entry gives an empty vector, while an absent one gives nullopt, so a caller can
    // tell the two apart.
    EXPECT_EQ(bundle->LoadBytes("Assets/Empty.bytes"), std::vector<std::uint8_t>());
    const auto title = bundle->LoadText(TitlePath);
    ASSERT_NE(title, nullptr);
    // The asset's name loses its folders and the final extension only: "Assets/UI/Title.txt.bytes"
    // becomes "Title.txt".
    EXPECT_EQ(title->name(), "Title.txt");
    EXPECT_EQ(title->text(), "\xE5\x90\xAF\xE5\x8A\xA8 Start");
    EXPECT_EQ(bundle->LoadSceneData(ScenePath), std::optional<std::string>(SceneJson));
}

TEST_P(BundleRoundTrip, AbsentEntriesAreNothing) {
    const auto bundle = GetParam().load(path, crc);

    EXPECT_EQ(bundle->LoadText("Assets/Missing.bytes"), nullptr);
    EXPECT_EQ(bundle->LoadBytes("Assets/Missing.bytes"), std::nullopt);
    EXPECT_EQ(bundle->LoadSceneData("Assets/Missing.zeltra"), std::nullopt);
    EXPECT_EQ(bundle->LoadText(ScenePath), nullptr) << "a scene is not a text asset";
    EXPECT_EQ(bundle->LoadSceneData(TitlePath), std::nullopt) << "a text asset is not a scene";
    // A folder prefix shared by several entries is not an entry itself.
    EXPECT_EQ(bundle->LoadBytes("Assets/"), std::nullopt);
}

// FileVerified is chosen for each read and does not depend on how the bundle was loaded, so the
// loaders without a checksum go through the same expectations.
TEST_P(BundleRoundTrip, ReadsOfAVerifiedFileGiveTheSameEntries) {
    const auto bundle = GetParam().load(path, crc);
    constexpr auto verified = EntryCheck::FileVerified;

    EXPECT_EQ(bundle->LoadBytes(CodePath, verified), CodeBytes());
    EXPECT_EQ(bundle->LoadBytes("Assets/Empty.bytes", verified), std::vector<std::uint8_t>());
    EXPECT_EQ(bundle->LoadBytes("Assets/Missing.bytes", verified), std::nullopt);
    const auto title = bundle->LoadText(TitlePath, verified);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "\xE5\x90\xAF\xE5\x8A\xA8 Start");
    EXPECT_EQ(bundle->LoadSceneData(ScenePath, verified), std::optional<std::string>(SceneJson));
    EXPECT_EQ(bundle->LoadText(ScenePath, verified), nullptr);
}

// TakeText, for a reader done with the bundle, gives what LoadText gives and leaves the bundle unloaded.
TEST_P(BundleRoundTrip, TakingAnAssetGivesItsBytesAndUnloadsTheBundle) {
    struct Case {
        std::string_view name;
        EntryCheck check;
        std::optional<std::string> text;  // nothing: no text asset
    };
    // Built from a range, so zero bytes inside the code are kept instead of ending the string.
    const std::string code(CodeBytes().begin(), CodeBytes().end());
    const Case cases[] = {
        {CodePath, EntryCheck::Crc32, code},  // most of the bundle
        {CodePath, EntryCheck::FileVerified, code},
        {TitlePath, EntryCheck::FileVerified, "\xE5\x90\xAF\xE5\x8A\xA8 Start"},
        {"Assets/Empty.bytes", EntryCheck::FileVerified, ""},
        {ScenePath, EntryCheck::FileVerified, std::nullopt},
        {"Assets/Missing.bytes", EntryCheck::FileVerified, std::nullopt},
    };
    for (const auto& [name, check, text] : cases) {
        // Loaded anew for each case, because TakeText leaves the bundle unloaded.
        const auto bundle = GetParam().load(path, crc);
        const auto asset = bundle->TakeText(name, check);
        // Checked before the result, since the bundle must be unloaded even when the name is a
        // scene or is missing and nothing is returned.
        EXPECT_FALSE(bundle->IsLoaded()) << name;
        // The empty entry has the text "" rather than nothing, so it goes on to the checks below
        // and must give a real asset.
        if (!text) {
            EXPECT_EQ(asset, nullptr) << name;
            continue;
        }
        ASSERT_NE(asset, nullptr) << name;
        EXPECT_EQ(asset->text(), *text) << name;
    }
}

// The loader's name becomes the suffix of the test's name, as in
// Loads/BundleRoundTrip.AbsentEntriesAreNothing/StreamChecked. GoogleTest needs these names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Loads, BundleRoundTrip, ::testing::ValuesIn(Loaders),
                         [](const auto& test) { return std::string(test.param.name); });

// Entries of every short length and a long one side by side, so a read that ends early or runs into the next
// entry shows, whichever check the read makes.
TEST(BundleRead, EveryEntryLengthReadsBackWithEitherCheck) {
    TempDirectory dir;
    const std::size_t lengths[] = {0, 1, 2, 3, 4096, 70'000};
    AssetBundleWriter writer("lengths");
    for (const auto length : lengths) writer.Add(fmt::format("Assets/L{}.bytes", length), Pattern(length, 9 + length));
    writer.WriteTo(dir / "lengths.bundle");
    const std::shared_ptr<AssetBundle> bundles[] = {AssetBundle::LoadFromStream(OpenFile(dir / "lengths.bundle")),
                                                    AssetBundle::LoadFromMemory(ReadFile(dir / "lengths.bundle"))};

    for (const auto& bundle : bundles) {
        for (const auto check : {EntryCheck::Crc32, EntryCheck::FileVerified}) {
            for (const auto length : lengths) {
                EXPECT_EQ(bundle->LoadBytes(fmt::format("Assets/L{}.bytes", length), check),
                          Pattern(length, 9 + length))
                    << "length " << length << (check == EntryCheck::Crc32 ? ", CRC-32 checked" : ", file verified");
            }
        }
    }
    for (const auto length : lengths) {
        const auto taken = AssetBundle::LoadFromMemory(ReadFile(dir / "lengths.bundle"))
                               ->TakeText(fmt::format("Assets/L{}.bytes", length), EntryCheck::FileVerified);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->bytes(), Pattern(length, 9 + length)) << "taken, length " << length;
    }
}

// An asset taken from a bundle held in memory keeps no more than its own bytes when it is a small part of it.
TEST(BundleRead, ASmallAssetTakenFromABigBundleInMemoryHoldsOnlyItsOwnBytes) {
    AssetBundleWriter writer("big");
    writer.Add("Assets/Big.bytes", Pattern(1 << 20, 3));
    writer.Add("Assets/Small.bytes", Pattern(100, 4));
    // Const, so both loads below start from the same unchanged contents.
    const auto bytes = writer.ToBytes();

    const auto small = AssetBundle::LoadFromMemory(bytes)->TakeText("Assets/Small.bytes", EntryCheck::FileVerified);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->bytes(), Pattern(100, 4));
    // Looks at the capacity, because the size would be 100 even if the vector still held the
    // memory of the whole bundle. Half the bundle is more than 524,288 bytes, far above what 100
    // bytes need.
    EXPECT_LT(small->bytes().capacity(), bytes.size() / 2) << "the small asset holds the whole bundle's buffer";
    const auto big = AssetBundle::LoadFromMemory(bytes)->TakeText("Assets/Big.bytes", EntryCheck::FileVerified);
    ASSERT_NE(big, nullptr);
    // Only the contents are checked here: this asset is nearly the whole bundle, so keeping the
    // bundle's buffer would waste little.
    EXPECT_EQ(big->bytes(), Pattern(1 << 20, 3));
}

TEST(BundleWriter, SameEntriesGiveTheSameBytesAndTheChecksumOfTheFile) {
    TempDirectory dir;
    const std::uint32_t crc = SampleWriter().WriteTo(dir / "a.bundle");
    // A second writer, filled from scratch, must give an identical file, so nothing that differs
    // between the two writes may end up in it.
    SampleWriter().WriteTo(dir / "b.bundle");

    EXPECT_EQ(ReadFile(dir / "a.bundle"), ReadFile(dir / "b.bundle"));
    // The checksum covers the finished file, header and directory included, and not just the
    // entries' data.
    EXPECT_EQ(crc, AssetBundleChecksum::Of(ReadFile(dir / "a.bundle")));
    EXPECT_EQ(SampleWriter().ToBytes(), ReadFile(dir / "a.bundle"));
}

// The bundle checksum is zlib's CRC-32 (what the manifest records), whatever the length and however the file is
// read: lengths around the widths a vectorised CRC folds at, read whole, in small chunks and in one large one.
TEST(BundleChecksum, IsZlibsCrc32AtEveryLengthAndChunkSize) {
    TempDirectory dir;
    for (const std::size_t length :
         {0UL, 1UL, 3UL, 15UL, 16UL, 17UL, 63UL, 64UL, 65UL, 255UL, 256UL, 4097UL, 70001UL}) {
        std::vector<std::uint8_t> bytes(length);
        std::uint32_t state = static_cast<std::uint32_t>(length) + 1;
        for (auto& byte : bytes) {
            state = state * 1664525U + 1013904223U;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        const auto expected =
            static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
        EXPECT_EQ(AssetBundleChecksum::Of(bytes), expected) << length;
        const auto file = dir / ("f" + std::to_string(length));
        WriteFile(file, bytes);
        for (const std::size_t chunk : {1UL, 7UL, 4096UL, 1UL << 20}) {
            FileStream stream(file, FileMode::Open, FileAccess::Read, FileShare::Read);
            EXPECT_EQ(AssetBundleChecksum::Of(stream, chunk), expected) << length << " in chunks of " << chunk;
        }
    }
}

TEST(BundleWriter, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    TempDirectory dir;
    WriteFile(dir / "a.bundle", Bytes("old contents"));
    SampleWriter().WriteTo(dir / "a.bundle");

    EXPECT_EQ(AssetBundle::LoadFromMemory(ReadFile(dir / "a.bundle"))->Name(), "hotupdate");
    // Joining an empty name gives the directory itself, and the distance to a default iterator
    // counts what is in it. The count must be 1, the bundle alone; a temporary file left behind
    // would make it 2.
    const auto entries = std::distance(std::filesystem::directory_iterator(dir / ""), {});
    EXPECT_EQ(entries, 1);
}

// Covers the empty name, an absolute path, a trailing slash, a backslash, an empty segment, and
// the "." and ".." segments at the start, in the middle or alone.
TEST(BundleWriter, RejectsNamesThatAreNotRelativeAssetPaths) {
    for (const std::string name : {"", "/Assets/a.bytes", "Assets/", "Assets\\a.bytes", "Assets//a.bytes",
                                   "Assets/../a.bytes", "./a.bytes", ".."}) {
        AssetBundleWriter writer("ui");
        try {
            writer.Add(name, Bytes("x"));
            ADD_FAILURE() << "accepted '" << name << "'";
        } catch (const Kelvane::ArgumentException& error) {
            EXPECT_EQ(error.ParamName(), "name");
            EXPECT_THAT(error.Message(), StartsWith("'" + name + "' is not a valid bundle entry name"));
        }
    }
}

TEST(BundleWriter, RejectsARepeatedNameAndAnEmptyBundle) {
    AssetBundleWriter writer("ui");
    // A bundle without entries is refused when it is built, not when the writer is created. The
    // same writer must still accept entries after this failure.
    EXPECT_THROW(writer.ToBytes(), Kelvane::InvalidOperationException);
    writer.AddText("Assets/a.bytes", "1");
    try {
        // The text differs from the first one, so the refusal depends on the name alone and the
        // earlier entry is not silently replaced.
        writer.AddText("Assets/a.bytes", "2");
        ADD_FAILURE() << "accepted a repeated name";
    } catch (const Kelvane::ArgumentException& error) {
        EXPECT_EQ(error.Message(), "Bundle 'ui' already has an entry named 'Assets/a.bytes'");
    }
}

TEST_F(BundleTest, ChecksumMismatchOfAStreamLoadNamesTheFileAndBothChecksums) {
    // Flipping one bit gives a value that always differs from crc, and the message must show both.
    const std::uint32_t wrong = crc ^ 0x00010000u;
    const std::string message = MessageOfLoad([&] { AssetBundle::LoadFromStream(OpenFile(path), wrong, 2048); });

    EXPECT_EQ(message, fmt::format("Bundle '{}' failed its checksum: expected 0x{:08X}, got 0x{:08X} — the file is "
                                   "damaged or was not fully downloaded; delete it to download it again",
                                   path.string(), wrong, crc));
}

TEST_F(BundleTest, ATruncatedDownloadFailsItsChecksum) {
    auto bytes = ReadFile(path);
    // The entry data alone is over 70,000 bytes, so most of the file is still there. The checksum
    // failure must be reported, not the archive error that the missing end would cause in an
    // unchecked load.
    bytes.resize(bytes.size() - 100);
    WriteFile(path, bytes);

    EXPECT_THAT(MessageOfLoad([&] { AssetBundle::LoadFromStream(OpenFile(path), crc, 2048); }),
                HasSubstr("failed its checksum"));
}

TEST_F(BundleTest, ChecksumMismatchOfAMemoryLoad) {
    const std::string message = MessageOfLoad([&] { AssetBundle::LoadFromMemory(ReadFile(path), crc + 1); });

    // A memory load has no path to name, so "(memory)" takes its place, even though the archive
    // stores the name "hotupdate".
    EXPECT_EQ(message, fmt::format("Bundle '(memory)' failed its checksum: expected 0x{:08X}, got 0x{:08X} — the "
                                   "file is damaged or was not fully downloaded; delete it to download it again",
                                   crc + 1, crc));
}

// A damaged archive must fail as damaged, whatever part of it is hit.
struct Damage {
    const char* name;
    // May change the length as well as the contents, since it gets the whole vector.
    std::function<void(std::vector<std::uint8_t>&)> apply;
    // The part of the message that tells this kind of damage from the others; the text around it
    // is the same for all of them.
    const char* expected;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedBundle : public BundleTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedBundle, FailsToLoadWithoutAChecksum) {
    auto bytes = ReadFile(path);
    GetParam().apply(bytes);
    WriteFile(path, bytes);

    // With no checksum to compare, the damage has to be noticed while the archive is opened.
    const std::string message = MessageOfLoad([&] { AssetBundle::LoadFromStream(OpenFile(path), 0, 2048); });
    EXPECT_THAT(message, StartsWith(fmt::format("Bundle '{}' is not a readable bundle archive (", path.string())));
    EXPECT_THAT(message, HasSubstr(GetParam().expected));
    EXPECT_THAT(message, HasSubstr("— the file is damaged or is not a bundle; delete it to download it again"));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, DamagedBundle,
    ::testing::Values(Damage{"NotAnArchive", [](auto& bytes) { bytes = Bytes("plain text, not a bundle"); },
                             "Not a zip archive"},
                      Damage{"Empty", [](auto& bytes) { bytes.clear(); }, "the file is empty"},
                      Damage{"Truncated", [](auto& bytes) { bytes.resize(bytes.size() / 2); }, "Not a zip archive"},
                      Damage{"LocalHeaderOverwritten", [](auto& bytes) { bytes[0] = 'X'; }, "Not a zip archive"},
                      Damage{"DirectoryOverwritten",
                             [](auto& bytes) {
                                 // The signature that starts each file header in a zip archive's
                                 // central directory.
                                 const std::string_view directory = "PK\x01\x02";
                                 // Offset 10 in such a header is the low byte of the compression
                                 // method. Flipping its lowest bit turns 0, stored, into 1, which
                                 // no longer agrees with the entry's local header.
                                 std::search(bytes.begin(), bytes.end(), directory.begin(), directory.end())[10] ^= 1;
                             },
                             "inconsistent"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BundleTest, DamagedAssetBytesAreCaughtWhenTheAssetIsRead) {
    auto bytes = ReadFile(path);
    // Entries are stored as they are, so the first 64 bytes of the code can be found directly in
    // the file.
    const auto at = std::search(bytes.begin(), bytes.end(), CodeBytes().begin(), CodeBytes().begin() + 64);
    ASSERT_NE(at, bytes.end());
    // Lands 1000 bytes into the code's data, clear of the headers. XOR with 0xFF changes the byte
    // whatever its value.
    at[1000] ^= 0xFF;
    WriteFile(path, bytes);

    // The load must succeed in spite of the damage, because an unchecked load does not read the
    // entries' data. The CRC stored for the entry exposes it only when that entry is read.
    const auto bundle = AssetBundle::LoadFromStream(OpenFile(path), 0, 2048);
    EXPECT_EQ(MessageOfLoad([&] { bundle->LoadBytes(CodePath); }),
              fmt::format("Bundle '{}' could not read '{}' (CRC error) — the file is damaged; delete it to download "
                          "it again",
                          path.string(), CodePath));
    EXPECT_NE(bundle->LoadText(TitlePath), nullptr) << "the other assets stay readable";
}

// The archive is made with libzip directly, so that it can hold an entry compressed in a way the
// test chooses.
TEST(BundleFormat, RefusesCompressedEntries) {
    TempDirectory dir;
    const auto path = dir / "deflated.bundle";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    ASSERT_NE(archive, nullptr);
    // zip_source_buffer does not copy the data, and with 0 as its last argument it does not free
    // it either. The text must therefore stay alive until zip_close has read it.
    static const std::string text(1000, 'a');
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "Assets/a.bytes", source, 0);
    // After a successful add the archive owns the source, so the test does not free it.
    ASSERT_GE(index, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    // libzip compresses and writes the file only here, so the load below depends on this call
    // succeeding.
    ASSERT_EQ(zip_close(archive), 0);

    EXPECT_EQ(MessageOfLoad([&] { AssetBundle::LoadFromStream(OpenFile(path), 0, 2048); }),
              fmt::format("Bundle '{}' holds 'Assets/a.bytes' compressed or encrypted; bundle entries must be stored "
                          "as they are",
                          path.string()));
}

// A stream whose reads fail when they reach a given byte, as a bad disk sector would.
class FailingStream final : public Stream {
public:
    FailingStream(std::shared_ptr<Stream> inner, std::int64_t badByte) : _inner(std::move(inner)), _badByte(badByte) {}
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::int64_t start = _inner->Position();
        // Fails when the bad byte lies in the requested range, whose end is exclusive. With the
        // bad byte at 1000, a read of 500 bytes from 600 covers 600 to 1099 and throws, while a
        // read from 1001 goes through.
        if (start <= _badByte && _badByte < start + static_cast<std::int64_t>(buffer.size())) {
            throw Kelvane::IOException("Could not read file 'hotupdate.bundle': Input/output error");
        }
        return _inner->Read(buffer);
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return _inner->Seek(offset, origin); }
    std::int64_t Position() const override { return _inner->Position(); }
    std::int64_t Length() const override { return _inner->Length(); }

private:
    std::shared_ptr<Stream> _inner;
    std::int64_t _badByte;
};

TEST_F(BundleTest, AStreamErrorReachesTheCallerAsItself) {
    // Byte 0 belongs to the first local header, which opening the archive reads, so this load
    // fails at once. The stream's message must come out unchanged, not wrapped as an unreadable
    // archive.
    const auto failing = std::make_shared<FailingStream>(OpenFile(path), 0);
    EXPECT_EQ(MessageOfLoad([&] { AssetBundle::LoadFromStream(failing, 0, 2048); }),
              "Could not read file 'hotupdate.bundle': Input/output error");

    // Byte 1000 lies inside the first asset, away from the headers and directory a load reads.
    const auto failingLater = std::make_shared<FailingStream>(OpenFile(path), 1000);
    const auto bundle = AssetBundle::LoadFromStream(failingLater, 0, 2048);
    // The second pass also shows that a failed read leaves the bundle loaded: it must meet the
    // stream's error again and not some other one.
    for (const auto check : {EntryCheck::Crc32, EntryCheck::FileVerified}) {
        EXPECT_EQ(MessageOfLoad([&] { bundle->LoadBytes(CodePath, check); }),
                  "Could not read file 'hotupdate.bundle': Input/output error");
    }
}

// A stream that ends early, as a file cut short after the bundle was opened would.
class ShortStream final : public Stream {
public:
    ShortStream(std::shared_ptr<Stream> inner, std::int64_t end) : _inner(std::move(inner)), _end(end) {}
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        // With the end at 1000, a read at 900 gets at most 100 bytes. At 1200 the difference is
        // negative and becomes 0, so the read returns nothing instead of turning into a huge
        // unsigned count.
        const std::int64_t left = std::max<std::int64_t>(0, _end - _inner->Position());
        return _inner->Read(buffer.first(std::min(buffer.size(), static_cast<std::size_t>(left))));
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return _inner->Seek(offset, origin); }
    std::int64_t Position() const override { return _inner->Position(); }
    std::int64_t Length() const override { return _inner->Length(); }
    // Lets a test open the bundle whole and shorten the stream afterwards.
    void CutAt(std::int64_t end) { _end = end; }

private:
    std::shared_ptr<Stream> _inner;
    std::int64_t _end;
};

TEST_F(BundleTest, AnEntryCutShortFailsAsDamagedWithEitherCheck) {
    // The end starts at the file's real length, so loading is not affected. The second OpenFile
    // serves only to measure it and is closed right after this statement.
    const auto stream = std::make_shared<ShortStream>(OpenFile(path), OpenFile(path)->Length());
    const auto bundle = AssetBundle::LoadFromStream(stream, 0, 2048);
    // Must follow the load, which needs the directory at the end of the file.
    stream->CutAt(1000);  // inside the first asset

    // FileVerified does without the CRC comparison, yet a short read must still be reported and
    // not give a partly filled asset.
    for (const auto check : {EntryCheck::Crc32, EntryCheck::FileVerified}) {
        EXPECT_THAT(MessageOfLoad([&] { bundle->LoadBytes(CodePath, check); }),
                    StartsWith(fmt::format("Bundle 'hotupdate' could not read '{}' (", CodePath)));
    }
}

TEST(BundleLoad, RejectsANullStreamAtOnce) {
    // The asynchronous call must throw to its caller directly as well, rather than hand back a
    // request that fails later.
    const std::function<void()> loads[] = {[] { AssetBundle::LoadFromStream(nullptr, 0, 2048); },
                                           [] { AssetBundle::LoadFromStreamAsync(nullptr, 0, 2048); }};
    for (const auto& load : loads) {
        try {
            load();
            ADD_FAILURE() << "accepted a null stream";
        } catch (const Kelvane::ArgumentNullException& error) {
            EXPECT_EQ(error.ParamName(), "stream");
        }
    }
}

TEST_F(BundleTest, UnloadingWithOrWithoutTheLoadedObjects) {
    // Each value gets a bundle of its own, since unloading ends its use.
    for (const bool unloadAllLoadedObjects : {false, true}) {
        const auto bundle = AssetBundle::LoadFromStream(OpenFile(path), crc, 2048);
        const auto title = bundle->LoadText(TitlePath);

        bundle->Unload(unloadAllLoadedObjects);

        // True destroys the loaded assets along with the bundle, false leaves them usable. Either
        // way the shared pointer held here keeps the object's memory valid, so its text can still
        // be read.
        EXPECT_EQ(title->IsDestroyed(), unloadAllLoadedObjects);
        EXPECT_EQ(title->text(), "\xE5\x90\xAF\xE5\x8A\xA8 Start") << "the holder keeps the bytes";
    }
}

TEST_F(BundleTest, UnloadReleasesTheStreamAndLaterUsesFailClearly) {
    // Kept in a variable so that its use count shows whether the bundle still shares the stream.
    const auto stream = OpenFile(path);
    const auto bundle = AssetBundle::LoadFromStream(stream, crc, 2048);
    ASSERT_GT(stream.use_count(), 1);

    bundle->Unload(false);
    // Unloading again must do nothing and raise no error, even with the other argument.
    bundle->Unload(true);

    EXPECT_FALSE(bundle->IsLoaded());
    EXPECT_EQ(stream.use_count(), 1) << "the bundle no longer holds the stream";
    // Here what is the middle of the message: "load 'x'" is expected as "Cannot load 'x': bundle
    // 'hotupdate' has been unloaded...".
    const auto expectUnloaded = [](const std::function<void()>& use, const std::string& what) {
        try {
            use();
            ADD_FAILURE() << "no error for: " << what;
        } catch (const Kelvane::InvalidOperationException& error) {
            EXPECT_EQ(error.Message(), "Cannot " + what +
                                           ": bundle 'hotupdate' has been unloaded. Load the bundle again before "
                                           "using it.");
        }
    };
    expectUnloaded([&] { bundle->LoadText(TitlePath); }, fmt::format("load '{}'", TitlePath));
    // On a loaded bundle a scene path gives null here and a missing name gives nullopt below. Once
    // unloaded, both must throw, so the state is checked before the entry is looked up.
    expectUnloaded([&] { bundle->LoadText(ScenePath); }, fmt::format("load '{}'", ScenePath));
    expectUnloaded([&] { bundle->LoadBytes("Assets/Missing.bytes"); }, "load 'Assets/Missing.bytes'");
    expectUnloaded([&] { bundle->LoadSceneData(ScenePath); }, fmt::format("load the scene '{}'", ScenePath));
    expectUnloaded([&] { bundle->Contains(TitlePath); }, fmt::format("look up '{}'", TitlePath));
    expectUnloaded([&] { bundle->GetAllAssetNames(); }, "list the assets");
    expectUnloaded([&] { bundle->GetAllScenePaths(); }, "list the scenes");
}

TEST_F(BundleTest, NameFallsBackToTheFileNameWhenTheArchiveStoresNone) {
    AssetBundleWriter writer("");
    writer.AddText("Assets/a.bytes", "a");
    const auto unnamed = dir / "unnamed.bundle";
    writer.WriteTo(unnamed);

    // The file stream knows its path, so the last part of it serves as the name. The memory load
    // below has no path to fall back on, and its name stays empty.
    EXPECT_EQ(AssetBundle::LoadFromStream(OpenFile(unnamed), 0, 2048)->Name(), "unnamed.bundle");
    EXPECT_EQ(AssetBundle::LoadFromMemory(ReadFile(unnamed))->Name(), "");
}

}  // namespace
