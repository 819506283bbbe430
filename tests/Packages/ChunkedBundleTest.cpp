// Chunked bundles: byte ranges of stored files under every scheme, the content-defined cuts, the chunk index's
// refusals, and loads that read an entry's chunks.

#include <gmock/gmock.h>

#include <set>

#include "Platform/Packages/Chunks/ChunkIndex.h"
#include "Platform/Packages/Chunks/ChunkedBundle.h"
#include "Tools/Publish/ChunkedBundleWriter.h"
#include "tests/Packages/PackageTestSupport.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

Bytes Noise(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1664525U + 1013904223U) >> 24);
    return bytes;
}

// Every range, at any offset, decrypts on its own to the plain bytes there; the stream encryptor gives the
// whole-file encryption's bytes whatever the pieces it is fed.
TEST(RangeCipher, AnyRangeDecryptsOnItsOwnAndTheStreamEncryptsAsTheWholeFile) {
    const auto plain = Noise(100'003, 5);
    const std::vector<StoredSpan> ranges{{0, 1},       {0, 100'003},     {1, 15},     {15, 2},
                                         {16, 16},     {17, 4'000},      {63, 66},    {64, 1},
                                         {99'990, 13}, {50'000, 50'003}, {100'002, 1}};
    for (const auto& name : SchemeNames()) {
        SCOPED_TRACE(name);
        const auto scheme = MakeScheme(name);
        const auto* cipher = scheme.decryption->RangeCipher();
        ASSERT_NE(cipher, nullptr);
        const auto stored = scheme.publisher->Encrypt(plain);
        for (const auto& wanted : ranges) {
            SCOPED_TRACE(::testing::Message() << wanted.offset << "+" << wanted.length);
            const auto needed = cipher->Needed(wanted);
            ASSERT_LE(needed.offset, wanted.offset);
            ASSERT_GE(needed.End(), wanted.End());
            ASSERT_LE(needed.End(), stored.size());
            const std::span read(stored.data() + needed.offset, needed.length);
            EXPECT_EQ(cipher->Decrypt(read, needed, wanted, {}),
                      Bytes(plain.begin() + static_cast<std::ptrdiff_t>(wanted.offset),
                            plain.begin() + static_cast<std::ptrdiff_t>(wanted.End())));
        }
        for (const std::size_t piece : {1UL, 7UL, 16UL, 4'099UL}) {
            const auto encryptor = cipher->Encryptor({});
            Bytes out;
            for (std::size_t at = 0; at < plain.size(); at += piece)
                encryptor->Update(std::span(plain).subspan(at, std::min(piece, plain.size() - at)), out);
            encryptor->Finish(out);
            EXPECT_EQ(out, stored) << "pieces of " << piece;
        }
    }
}

std::set<ChunkHash> ChunkHashes(const Bytes& bytes) {
    std::set<ChunkHash> hashes;
    std::size_t start = 0;
    for (const auto cut : ChunkedBundleWriter::Cuts(bytes)) {
        hashes.insert(ChunkIndexCodec::HashOf(std::span(bytes).subspan(start, cut - start)));
        start = cut;
    }
    return hashes;
}

TEST(ChunkCuts, AnInsertedByteChangesAtMostTwoChunksAndSizesStayInBounds) {
    const auto before = Noise(4 << 20, 11);
    auto after = before;
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(after.size() / 2), 0x42);
    const ChunkingLimits limits;
    std::size_t start = 0;
    const auto cuts = ChunkedBundleWriter::Cuts(before);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_LE(cuts[i] - start, limits.maxSize);
        if (i + 1 < cuts.size()) {
            EXPECT_GE(cuts[i] - start, limits.minSize);
        }
        start = cuts[i];
    }
    EXPECT_EQ(cuts.back(), before.size());
    const auto old = ChunkHashes(before);
    std::size_t changed = 0;
    for (const auto& hash : ChunkHashes(after)) changed += old.contains(hash) ? 0 : 1;
    EXPECT_GE(changed, 1U);
    EXPECT_LE(changed, 2U);
}

TEST(ChunkIndexCodec, RefusesIndexesThatAreNotSound) {
    const auto written = ChunkedBundleWriter::Write({{"Assets/a.txt", Noise(100'000, 1)}, {"Assets/b.txt", {}}}, {});
    const auto good = written.index;
    ASSERT_NO_THROW(ChunkIndexCodec::Decode(good));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const std::vector<Case> cases{
        {"truncated", [](Bytes& b) { b.resize(b.size() - 1); }, "truncated"},
        {"trailing bytes", [](Bytes& b) { b.push_back(0); }, "after its last entry"},
        {"another magic", [](Bytes& b) { b[0] ^= 1; }, "magic"},
        {"a newer version", [](Bytes& b) { b[4] = 9; }, "newer launcher"},
        {"an entry past the plain bytes", [](Bytes& b) { b[b.size() - 9] = 0x7F; }, "outside the bundle"},
        {"a chunk count the bytes cannot hold", [](Bytes& b) { b[10] = 0xFF; }, "truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        try {
            ChunkIndexCodec::Decode(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const ChunkIndexFormatException& error) {
            EXPECT_THAT(error.Message(), HasSubstr(c.message));
        }
    }
}

// An entry's bytes come back from its chunks alone: a bundle whose other chunks are destroyed still gives it.
TEST(ChunkedBundle, AnEntryIsReadFromItsOwnChunksUnderEveryScheme) {
    const auto first = Noise(700'000, 2);
    const auto second = Noise(300'000, 3);
    const auto written =
        ChunkedBundleWriter::Write({{"Assets/first.bytes", first}, {"Assets/second.bytes", second}}, {});
    const auto index = ChunkIndexCodec::Decode(written.index);
    for (const auto& name : SchemeNames()) {
        SCOPED_TRACE(name);
        const auto scheme = MakeScheme(name);
        TempDirectory temp("kelvane-chunked");
        auto stored = scheme.publisher->Encrypt(written.plain);
        // The first entry's chunks are overwritten; the header and the index are kept, and under AES the block
        // before each kept byte too.
        const auto& last = *std::ranges::find_if(
            index.chunks, [](const Chunk& chunk) { return chunk.plainOffset + chunk.plainSize >= 700'000; });
        const auto damagedEnd = index.chunkAreaOffset + last.storedOffset - 16;
        std::fill(stored.begin() + static_cast<std::ptrdiff_t>(index.chunkAreaOffset + 32),
                  stored.begin() + static_cast<std::ptrdiff_t>(damagedEnd), 0);
        WriteFile(temp / "b.bundle", stored);
        const ChunkedBundle bundle(temp / "b.bundle", *scheme.decryption->RangeCipher(), {});
        EXPECT_EQ(bundle.ReadEntry("Assets/second.bytes"), second);
        EXPECT_EQ(bundle.ReadEntry("Assets/none.bytes"), std::nullopt);
        EXPECT_THROW(bundle.ReadEntry("Assets/first.bytes"), std::exception);
    }
}

}  // namespace
}  // namespace PackagesTest
