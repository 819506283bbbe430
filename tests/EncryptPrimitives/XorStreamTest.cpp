/*
 * Checks the XOR layer in two stages. XorBuffer is compared with a plain byte loop, and XorStream
 * then has to give back the original bytes of files made with either of the two. Both follow one
 * rule: the byte at offset i is XORed with key byte i modulo the key length, counted from the
 * start of the buffer or file. Since XOR undoes itself, the same step encrypts and decrypts.
 */
#include "Runtime/Encrypt/Stream/XorStream.h"

#include <gtest/gtest.h>

#include <memory>

#include "Runtime/Encrypt/Stream/XorTransform.h"
#include "tests/EncryptPrimitives/Support.h"

namespace {

using namespace EncryptPrimitivesTest;
using Kelvane::Core::Encrypt::XorBuffer;
using Kelvane::Core::Encrypt::XorStream;
using Zeltra::FileAccess;
using Zeltra::FileMode;
using Zeltra::FileShare;
using Zeltra::SeekOrigin;

// The XOR layer byte by byte, as the file layout defines it.
Bytes ReferenceXor(const Bytes& data, const Bytes& key) {
    Bytes out = data;
    // Needs a key that is not empty, as the remainder by zero is undefined. With a 16-byte key,
    // offset 1000 uses key byte 1000 % 16 = 8.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= key[i % key.size()];
    return out;
}

std::shared_ptr<const Bytes> Share(Bytes key) { return std::make_shared<const Bytes>(std::move(key)); }

std::unique_ptr<XorStream> Open(std::shared_ptr<const Bytes> key, const std::filesystem::path& path) {
    return std::make_unique<XorStream>(std::move(key), path, FileMode::Open, FileAccess::Read, FileShare::Read);
}

Bytes ReadToEnd(XorStream& stream, std::size_t pieceLength) {
    Bytes all;
    Bytes piece(pieceLength);
    while (const std::size_t read = stream.Read(piece)) all.insert(all.end(), piece.begin(), piece.begin() + read);
    return all;
}

// Key lengths: one byte, the generated range, an odd length, and one longer than the inner repeat pattern.
const std::vector<std::size_t> KeyLengths = {1, 16, 17, 100, 128, 1500};

// 70001 is a multiple of none of the key lengths but 1, so the last key repeat is cut short, and 5
// bytes end within the first repeat of the longer keys.
TEST(XorBuffer, MatchesTheByteByByteLayoutForEveryKeyLength) {
    for (const std::size_t keyLength : KeyLengths) {
        for (const std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{1023}, std::size_t{70001}}) {
            SCOPED_TRACE(testing::Message() << "key " << keyLength << ", length " << length);
            const Bytes key = Pseudorandom(keyLength, static_cast<std::uint32_t>(keyLength));
            const Bytes plain = Pseudorandom(length, 99);
            Bytes buffer = plain;
            XorBuffer(buffer, key);
            EXPECT_TRUE(buffer == ReferenceXor(plain, key));
            XorBuffer(buffer, key);
            EXPECT_TRUE(buffer == plain);
        }
    }
}

TEST(XorBuffer, EmptyKeyIsAnErrorForDataOnly) {
    Bytes buffer(10, 1);
    EXPECT_THROW(XorBuffer(buffer, {}), Kelvane::InvalidOperationException);
    Bytes nothing;
    EXPECT_NO_THROW(XorBuffer(nothing, {}));
}

class XorStreamTest : public testing::Test {
protected:
    TempDir dir;
    const Bytes plain = Pseudorandom(10000, 21);
};

// A piece of 7 makes reads start inside the key: with 16 key bytes the second read begins at key
// byte 7 and the third at 14.
TEST_F(XorStreamTest, ReadsInPiecesGiveTheWholeBufferPlainBytes) {
    for (const std::size_t keyLength : KeyLengths) {
        const Bytes key = Pseudorandom(keyLength, static_cast<std::uint32_t>(keyLength) + 50);
        Bytes encrypted = plain;
        XorBuffer(encrypted, key);
        const auto file = dir.Write("bundle.xor", encrypted);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{2048}}) {
            SCOPED_TRACE(testing::Message() << "key " << keyLength << ", piece " << piece);
            auto stream = Open(Share(key), file);
            EXPECT_TRUE(ReadToEnd(*stream, piece) == plain);
        }
    }
}

// The offsets jump forwards and back, so a key position carried on from the last read would give
// wrong bytes. At 9999 a single byte is left of the 10000, hence the smaller expected count.
TEST_F(XorStreamTest, ReadsAfterSeeksUseTheKeyByteOfTheAbsoluteOffset) {
    const Bytes key = Pseudorandom(16, 31);
    const auto file = dir.Write("bundle.xor", ReferenceXor(plain, key));
    auto stream = Open(Share(key), file);
    Bytes piece(333);
    for (const std::int64_t offset :
         {std::int64_t{1000}, std::int64_t{14}, std::int64_t{9999}, std::int64_t{3}, std::int64_t{5000}}) {
        SCOPED_TRACE(offset);
        stream->Seek(offset, SeekOrigin::Begin);
        const std::size_t read = stream->Read(piece);
        ASSERT_EQ(read, std::min<std::size_t>(piece.size(), plain.size() - static_cast<std::size_t>(offset)));
        EXPECT_TRUE(
            std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(read), plain.begin() + offset));
    }
    stream->Seek(-7, SeekOrigin::End);
    EXPECT_EQ(ReadToEnd(*stream, 4), Bytes(plain.end() - 7, plain.end()));
}

// Zero XOR k is k, so a file of zeros shows which key byte was used: offset 1000 gives key byte 8.
// Ten bytes from offset 14 take key bytes 14 and 15, then start again at 0 and go on to 7.
TEST_F(XorStreamTest, PlainZerosReadBackAsTheKeyBytesOfTheirOffsets) {
    const Bytes key = Sequence(16, 0xA0);  // key byte k is 0xA0 + k
    const auto file = dir.Write("zeros.xor", Bytes(2000, 0));
    auto stream = Open(Share(key), file);

    stream->Seek(1000, SeekOrigin::Begin);
    Bytes one(1);
    ASSERT_EQ(stream->Read(one), 1u);
    EXPECT_EQ(one[0], key[8]);

    stream->Seek(14, SeekOrigin::Begin);
    Bytes ten(10);
    ASSERT_EQ(stream->Read(ten), 10u);
    EXPECT_EQ(ten, (Bytes{0xAE, 0xAF, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
}

TEST_F(XorStreamTest, KeepsTheKeyItWasGivenWithoutCopying) {
    const auto key = Share(Pseudorandom(16, 41));
    const auto file = dir.Write("bundle.xor", ReferenceXor(plain, *key));
    auto stream = Open(key, file);
    // One reference is the test's and one the stream's; a stream that copied the bytes would leave
    // the count at 1.
    EXPECT_EQ(key.use_count(), 2);
    EXPECT_TRUE(ReadToEnd(*stream, 2048) == plain);
}

// The key is not refused on opening or at the end of the file, where Read returns 0. The failed
// read must leave the position at 10, as no bytes were delivered.
TEST_F(XorStreamTest, MissingOrEmptyKeyFailsTheFirstReadThatReturnsData) {
    const auto file = dir.Write("bundle.xor", plain);
    const auto emptyFile = dir.Write("empty.xor", {});
    for (const auto& key : {std::shared_ptr<const Bytes>(), Share(Bytes())}) {
        SCOPED_TRACE(key ? "empty key" : "missing key");
        Bytes buffer(100);
        auto atEnd = Open(key, emptyFile);
        EXPECT_EQ(atEnd->Read(buffer), 0u);

        auto stream = Open(key, file);
        stream->Seek(10, SeekOrigin::Begin);
        try {
            stream->Read(buffer);
            ADD_FAILURE() << "expected InvalidOperationException";
        } catch (const Kelvane::InvalidOperationException& error) {
            EXPECT_NE(error.Message().find("XOR key is missing or empty"), std::string::npos) << error.Message();
        }
        EXPECT_EQ(stream->Position(), 10);
    }
}

TEST_F(XorStreamTest, MissingFileRaisesFileNotFound) {
    EXPECT_THROW(Open(Share(Bytes(16, 1)), dir.Path() / "missing.xor"), Kelvane::FileNotFoundException);
}

}  // namespace
