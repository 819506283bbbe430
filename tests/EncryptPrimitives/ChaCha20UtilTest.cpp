#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/Support/LogCapture.h"
#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"
#include "tests/EncryptPrimitives/Support.h"

namespace Kelvane::Core::Encrypt::Shared {
// Test names and failure messages show kernels by name.
void PrintTo(ChaCha20Kernel kernel, std::ostream* out) { *out << ChaCha20KernelName(kernel); }
}  // namespace Kelvane::Core::Encrypt::Shared

namespace {

using namespace EncryptPrimitivesTest;
using namespace Kelvane::Core::Encrypt::Shared;

// OpenSSL's ChaCha20 with the block counter starting at `counter` (its IV is the LE counter followed by the nonce).
Bytes OpenSslChaCha20(const Bytes& data, const Bytes& key, const Bytes& nonce, std::uint32_t counter = 0) {
    // The counter goes in lowest byte first: 1 becomes 01 00 00 00, and the 12 nonce bytes after
    // it complete the 16-byte IV.
    Bytes iv = {static_cast<std::uint8_t>(counter), static_cast<std::uint8_t>(counter >> 8),
                static_cast<std::uint8_t>(counter >> 16), static_cast<std::uint8_t>(counter >> 24)};
    iv.insert(iv.end(), nonce.begin(), nonce.end());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes output(data.size());
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_chacha20(), nullptr, key.data(), iv.data()), 1);
    // A stream cipher holds back no partial block, so one update yields the whole output and no
    // final call is needed; the check on the written count confirms it.
    EXPECT_EQ(EVP_EncryptUpdate(context.get(), output.data(), &written, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(static_cast<std::size_t>(written), data.size());
    return output;
}

// Two overloads let ThroughKernel read the kernel from either kind of test parameter, a bare
// kernel or a kernel paired with a length.
ChaCha20Kernel KernelOf(ChaCha20Kernel kernel) { return kernel; }
ChaCha20Kernel KernelOf(const std::tuple<ChaCha20Kernel, std::size_t>& param) { return std::get<0>(param); }

std::string KernelTestName(ChaCha20Kernel kernel) { return testing::PrintToString(kernel); }

// The public calls run through the parameter's kernel, forced with the process-wide switch and restored after; a
// kernel this CPU does not run is skipped.
template <class Param>
class ThroughKernel : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const ChaCha20Kernel kernel = KernelOf(this->GetParam());
        // Kernels are ordered from narrowest to widest, so a greater value means one this CPU
        // can't run. Skipping here also keeps the test body from running.
        if (kernel > BestChaCha20Kernel()) {
            GTEST_SKIP() << "this CPU does not run the " << KernelTestName(kernel) << " kernel";
        }
        ASSERT_TRUE(UseChaCha20Kernel(kernel));
        ASSERT_EQ(ActiveChaCha20Kernel(), kernel);
        // Checks the function as well as the name, so a switch that changed only the reported
        // kernel would not pass for a test of the new code.
        ASSERT_EQ(ActiveChaCha20KernelFunction(), ChaCha20KernelFunctionOf(kernel));
    }
    // Runs after a skipped SetUp too, where it merely sets the kernel that is already active.
    void TearDown() override { ASSERT_TRUE(UseChaCha20Kernel(_before)); }

private:
    // Initialised when the fixture is constructed, before SetUp switches, so it holds the kernel
    // to go back to.
    ChaCha20Kernel _before = ActiveChaCha20Kernel();
};

// Inputs are padded to 1024 bytes so each kernel's widest group computes the vectors' blocks.
constexpr std::size_t PaddedLength = 1024;

class ChaCha20Rfc8439 : public ThroughKernel<ChaCha20Kernel> {};

TEST_P(ChaCha20Rfc8439, KeystreamOfZeroKeyAndNonceIsBlockVectorsOneAndTwo) {
    const Bytes zeros(32, 0);
    const Bytes stream = ChaCha20Util::ChaCha20Encrypt(Bytes(PaddedLength, 0), zeros, Bytes(12, 0));
    const Bytes block0(stream.begin(), stream.begin() + 64);
    const Bytes block1(stream.begin() + 64, stream.begin() + 128);
    EXPECT_EQ(ToHex(block0), "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
                             "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
    EXPECT_EQ(ToHex(block1), "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
                             "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f");
}

TEST_P(ChaCha20Rfc8439, SunscreenExampleMatchesFromTheSecondBlock) {
    // The example starts at block counter 1, so it is the ciphertext after one leading block of 64 bytes.
    const std::string text = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                             "future, sunscreen would be it.";
    Bytes plain(64, 0);
    plain.insert(plain.end(), text.begin(), text.end());
    plain.resize(PaddedLength, 0);
    const Bytes nonce = FromHex("000000000000004a00000000");
    const Bytes cipher = ChaCha20Util::ChaCha20Encrypt(plain, Sequence(32), nonce);
    EXPECT_EQ(ToHex(Bytes(cipher.begin() + 64, cipher.begin() + 64 + static_cast<std::ptrdiff_t>(text.size()))),
              "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
              "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
              "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
              "5af90bbf74a35be6b40b8eedf2785e42874d");
}

const auto EveryKernel = testing::ValuesIn(AllChaCha20Kernels);

std::string KernelParamName(const testing::TestParamInfo<ChaCha20Kernel>& info) { return KernelTestName(info.param); }

INSTANTIATE_TEST_SUITE_P(Kernels, ChaCha20Rfc8439, EveryKernel, KernelParamName);

// Lengths around every boundary of the 16-block, 8-block, 4-block and one-block paths, and 1 MiB, through every
// kernel.
class ChaCha20AgainstOpenSsl : public ThroughKernel<std::tuple<ChaCha20Kernel, std::size_t>> {};

TEST_P(ChaCha20AgainstOpenSsl, SameBytesAsOpenSslWithCounterZero) {
    const std::size_t length = std::get<1>(GetParam());
    // The seed follows the length, so each length gets its own data and a failure can be
    // reproduced.
    const Bytes data = Pseudorandom(length, static_cast<std::uint32_t>(length) + 1);
    const Bytes key = Pseudorandom(32, 7);
    const Bytes nonce = Pseudorandom(12, 8);
    const Bytes ours = ChaCha20Util::ChaCha20Encrypt(data, key, nonce);
    ASSERT_EQ(ours.size(), length);
    EXPECT_TRUE(ours == OpenSslChaCha20(data, key, nonce)) << "length " << length;
    EXPECT_TRUE(ChaCha20Util::ChaCha20Decrypt(ours, key, nonce) == data) << "length " << length;

    // Into a caller's buffer, and in place.
    Bytes into(length, 0xEE);
    ChaCha20Util::ChaCha20Encrypt(data, key, nonce, into);
    EXPECT_TRUE(into == ours) << "length " << length;
    // Input and output are the same buffer here, so a kernel must read each piece of input before
    // it overwrites it.
    ChaCha20Util::ChaCha20Decrypt(into, key, nonce, into);
    EXPECT_TRUE(into == data) << "length " << length;
}

TEST(ChaCha20Util, AnOutputBufferOfAnotherLengthIsRefused) {
    const Bytes data(10, 1);
    for (const std::size_t length : {std::size_t{9}, std::size_t{11}}) {
        Bytes output(length);
        const ExpectedArgumentError expected{"ArgumentException", "output",
                                             "The output buffer holds " + std::to_string(length) +
                                                 " bytes; it must have the input's length, 10"};
        ExpectArgumentError([&] { ChaCha20Util::ChaCha20Encrypt(data, Bytes(32), Bytes(12), output); }, expected);
        ExpectArgumentError([&] { ChaCha20Util::ChaCha20Decrypt(data, Bytes(32), Bytes(12), output); }, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ChaCha20AgainstOpenSsl,
                         testing::Combine(EveryKernel,
                                          testing::Values(0, 1, 63, 64, 65, 127, 128, 255, 256, 257, 319, 320, 511, 512,
                                                          513, 767, 768, 959, 960, 961, 1023, 1024, 1025, 1087, 1088,
                                                          1279, 1280, 1535, 1536, 1537, 1983, 2047, 2048, 2049, 3071,
                                                          4096, 1048576, 1048576 + 448 + 17)),
                         [](const testing::TestParamInfo<std::tuple<ChaCha20Kernel, std::size_t>>& param) {
                             return KernelTestName(std::get<0>(param.param)) + "_" +
                                    std::to_string(std::get<1>(param.param));
                         });

// Every kernel's code called directly.
struct KernelCode {
    const char* name;
    ChaCha20KernelFunction function;
    ChaCha20Kernel needs;
};

// Without this overload gtest would print the struct's raw bytes in messages.
void PrintTo(const KernelCode& code, std::ostream* out) { *out << code.name; }

// The vector kernels exist only on x86-64; elsewhere the table holds the scalar entry alone.
const KernelCode EveryKernelCode[] = {
    {"scalar", ChaCha20ScalarBlocks, ChaCha20Kernel::Scalar},
#if defined(__x86_64__)
    {"ssse3", ChaCha20Ssse3Blocks, ChaCha20Kernel::Ssse3},
    {"avx2", ChaCha20Avx2Blocks, ChaCha20Kernel::Avx2},
    {"avx512", ChaCha20Avx512Blocks, ChaCha20Kernel::Avx512},
#endif
};

class ChaCha20KernelCode : public testing::TestWithParam<KernelCode> {
protected:
    void SetUp() override {
        if (GetParam().needs > BestChaCha20Kernel()) GTEST_SKIP() << "this CPU does not run " << GetParam().name;
    }
    // OpenSSL's bytes for `data` from block `firstCounter` on, with the counter wrapping to 0 after 2^32 - 1 and
    // the nonce unchanged: OpenSSL up to the wrap and OpenSSL from counter 0 after it.
    static Bytes Expected(const Bytes& data, const Bytes& key, const Bytes& nonce, std::uint32_t firstCounter) {
        const auto beforeWrap =
            static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(data.size(), 64 * (0x100000000ull - firstCounter)));
        Bytes expected = OpenSslChaCha20(Bytes(data.begin(), data.begin() + beforeWrap), key, nonce, firstCounter);
        const Bytes afterWrap = OpenSslChaCha20(Bytes(data.begin() + beforeWrap, data.end()), key, nonce, 0);
        expected.insert(expected.end(), afterWrap.begin(), afterWrap.end());
        return expected;
    }
    static Bytes Ours(const Bytes& data, const Bytes& key, const Bytes& nonce, std::uint32_t firstCounter) {
        Bytes ours(data.size());
        GetParam().function(ChaCha20InitialState(key, nonce, firstCounter), data.data(), ours.data(), data.size());
        return ours;
    }
};

struct CounterRow {
    std::uint32_t firstCounter;
    std::size_t length;
};

// From a block counter near 2^32 the counter wraps to 0 (the nonce words stay), also in the middle of a 16-, 9-, 8-
// or 4-block group.
TEST_P(ChaCha20KernelCode, CounterWrapsToZeroInsideAGroup) {
    // The wrap falls at different places: 0xFFFFFFFF leaves one block before it, 0xFFFFFFF8 splits
    // a 16-block group in half, and 0xFFFFFFF0 puts it exactly between two such groups. With
    // 0xFFFFFFF1 and 1000 bytes, 960 come before the wrap and only a partial block of 40 after it.
    const std::vector<CounterRow> rows = {
        {0xFFFFFFFFu, 2048 + 100}, {0xFFFFFFF8u, 2048 + 100}, {0xFFFFFFF0u, 2048}, {0xFFFFFFFBu, 1024 + 64 + 7},
        {0xFFFFFFFDu, 512},        {0xFFFFFFFEu, 200},        {0xFFFFFFF1u, 1000}, {0xFFFFFFF9u, 576 * 2 + 3},
    };
    const Bytes key = Pseudorandom(32, 11);
    const Bytes nonce = Pseudorandom(12, 12);
    for (const CounterRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "first counter " << row.firstCounter << ", " << row.length << " bytes");
        const Bytes data = Pseudorandom(row.length, row.firstCounter);
        EXPECT_TRUE(Ours(data, key, nonce, row.firstCounter) == Expected(data, key, nonce, row.firstCounter));
    }
}

// Lengths around the 4-, 8-, 9- and 16-block groups, from a counter other than 0, in place too.
TEST_P(ChaCha20KernelCode, SameBytesAsOpenSslAroundEveryGroupLength) {
    const Bytes key = Pseudorandom(32, 13);
    const Bytes nonce = Pseudorandom(12, 14);
    for (const std::size_t length : {1,    64,   191,  256,  511,  512,  575,  576,  577,  1023,
                                     1024, 1151, 1152, 1153, 1600, 2047, 2048, 4608, 5185, 16384 + 576 + 9}) {
        SCOPED_TRACE(testing::Message() << length << " bytes");
        const Bytes data = Pseudorandom(length, static_cast<std::uint32_t>(length));
        const Bytes expected = Expected(data, key, nonce, 42);
        EXPECT_TRUE(Ours(data, key, nonce, 42) == expected);
        Bytes inPlace = data;
        GetParam().function(ChaCha20InitialState(key, nonce, 42), inPlace.data(), inPlace.data(), inPlace.size());
        EXPECT_TRUE(inPlace == expected);
    }
}

// A buffer whose byte 0 starts a 64-byte line, with room for an offset of up to 63 and a guard behind.
class LineAlignedBuffer {
public:
    // The extra 64 bytes leave room to move the start forward by up to 63 and still have `length`
    // bytes behind it.
    explicit LineAlignedBuffer(std::size_t length) : _storage(length + 64) {
        const auto address = reinterpret_cast<std::uintptr_t>(_storage.data());
        // An address 16 past a line moves on by 48. The outer modulo covers an address already on
        // a line, which would otherwise move by 64 instead of 0.
        _line = _storage.data() + (64 - address % 64) % 64;
        _length = length;
    }
    std::uint8_t* Line() { return _line; }
    std::span<const std::uint8_t> View() const { return {_line, _length}; }

private:
    std::vector<std::uint8_t> _storage;
    // Points into _storage, so it stays valid only while that vector keeps its allocation; nothing
    // resizes it after construction.
    std::uint8_t* _line = nullptr;
    std::size_t _length = 0;
};

// Every length from 0 to past two 9-block groups, input and output at every offset within a 32-byte line (apart
// and in place), from a counter that wraps inside: the scalar kernel's bytes, and nothing written around them.
TEST_P(ChaCha20KernelCode, SameBytesAsTheScalarKernelAtEveryOffsetAndLength) {
    if (GetParam().function == ChaCha20ScalarBlocks) GTEST_SKIP() << "the scalar kernel is the reference";
    constexpr std::size_t MaxLength = 1100;
    constexpr std::size_t Offsets = 32;
    // The furthest write may end at 31 + 1100 = 1131 of 1196 bytes, so at least 65 guard bytes
    // follow the output and show an overrun of up to a full 64-byte vector.
    constexpr std::size_t BufferLength = Offsets + MaxLength + 64;
    constexpr std::uint8_t Guard = 0xA5;
    // Five blocks remain before the counter wraps, so lengths above 320 bytes cross the wrap.
    const ChaCha20State state = ChaCha20InitialState(Pseudorandom(32, 15), Pseudorandom(12, 16), 0xFFFFFFFBu);
    const Bytes data = Pseudorandom(MaxLength, 17);
    Bytes reference(MaxLength);
    // Computed once at full length. Each keystream byte depends only on its position, so the first
    // n bytes are also the right answer for a length of n.
    ChaCha20ScalarBlocks(state, data.data(), reference.data(), MaxLength);

    LineAlignedBuffer input(BufferLength);
    LineAlignedBuffer output(BufferLength);
    // The guard bytes, then `bytes` at `offset`, then guard bytes again.
    const auto layout = [&](std::size_t offset, std::span<const std::uint8_t> bytes) {
        Bytes expected(BufferLength, Guard);
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
        return expected;
    };
    const auto fill = [&](LineAlignedBuffer& buffer, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), buffer.Line());
    };
    for (std::size_t length = 0; length <= MaxLength; ++length) {
        const std::span<const std::uint8_t> plain(data.data(), length);
        const std::span<const std::uint8_t> cipher(reference.data(), length);
        for (std::size_t inOffset = 0; inOffset < Offsets; ++inOffset) {
            // 7 and 32 share no factor, so the 32 input offsets map onto 32 different output
            // offsets: 0 to 3, 1 to 10, 5 to 6. The two are never equal, so input and output are
            // always aligned differently in the separate-buffer run.
            const std::size_t outOffset = (inOffset * 7 + 3) % Offsets;
            fill(input, layout(inOffset, plain));
            fill(output, Bytes(BufferLength, Guard));
            GetParam().function(state, input.Line() + inOffset, output.Line() + outOffset, length);
            // Whole buffers are compared, guards included, so a stray write before or after the
            // output shows up. The input must also be unchanged, which the in-place call below
            // relies on, as it reuses that plain text.
            const bool apart = std::ranges::equal(output.View(), layout(outOffset, cipher)) &&
                               std::ranges::equal(input.View(), layout(inOffset, plain));
            GetParam().function(state, input.Line() + inOffset, input.Line() + inOffset, length);
            const bool inPlace = std::ranges::equal(input.View(), layout(inOffset, cipher));
            if (!apart || !inPlace) {
                // Stops at the first mismatch; there are 1101 * 32 combinations, and one broken
                // kernel could otherwise report thousands of failures.
                FAIL() << length << " bytes from offset " << inOffset << (apart ? " in place" : " to offset ")
                       << (apart ? "" : std::to_string(outOffset)) << ": other bytes than the scalar kernel's, or "
                       << "bytes written outside the output";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ChaCha20KernelCode, testing::ValuesIn(EveryKernelCode),
                         [](const testing::TestParamInfo<KernelCode>& param) { return param.param.name; });

TEST(ChaCha20KernelChoice, NamesRoundTripAndOthersAreRefused) {
    // Sets drop duplicates, so two kernels sharing a name or a function would shrink them and fail
    // the comparisons below.
    std::set<std::string_view> names;
    std::set<ChaCha20KernelFunction> functions;
    for (const ChaCha20Kernel kernel : AllChaCha20Kernels) {
        names.insert(ChaCha20KernelName(kernel));
        functions.insert(ChaCha20KernelFunctionOf(kernel));
        EXPECT_EQ(ParseChaCha20Kernel(ChaCha20KernelName(kernel)), kernel);
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"scalar", "ssse3", "avx2", "avx512"}));
#if defined(__x86_64__)
    EXPECT_EQ(functions.size(), AllChaCha20Kernels.size()) << "each kernel has code of its own";
#endif
    // Parsing is exact: another case, a leading space, a shortened name and a CPU flag such as
    // avx512f are all turned down rather than matched loosely.
    for (const std::string_view other : {"", "AVX2", "avx", "avx512f", " avx2", "sse"}) {
        EXPECT_EQ(ParseChaCha20Kernel(other), std::nullopt) << other;
    }
}

struct KernelChoiceRow {
    std::optional<std::string_view> setting;
    // The best kernel is an argument of the choice, so a row can play a CPU other than the one
    // running the test.
    ChaCha20Kernel best;
    ChaCha20Kernel expected;
    std::string warning;  // empty: none
};

TEST(ChaCha20KernelChoice, TheSettingForcesALowerKernelAndNeverAHigherOne) {
    using enum ChaCha20Kernel;
    const std::vector<KernelChoiceRow> rows = {
        {std::nullopt, Avx512, Avx512, ""},
        {"", Avx2, Avx2, ""},
        {"avx2", Avx512, Avx2, ""},
        {"ssse3", Avx512, Ssse3, ""},
        {"scalar", Avx2, Scalar, ""},
        {"avx512", Avx512, Avx512, ""},
        {"avx512", Avx2, Avx2, "KELVANE_CHACHA20_KERNEL=avx512: this CPU runs ChaCha20 kernels up to avx2; using avx2"},
        {"avx2", Scalar, Scalar,
         "KELVANE_CHACHA20_KERNEL=avx2: this CPU runs ChaCha20 kernels up to scalar; using scalar"},
        {"fast", Ssse3, Ssse3,
         "KELVANE_CHACHA20_KERNEL=fast names no ChaCha20 kernel (avx512, avx2, ssse3, scalar); using ssse3"},
    };
    for (const KernelChoiceRow& row : rows) {
        SCOPED_TRACE(std::string(row.setting.value_or("(unset)")) + " on " + KernelTestName(row.best));
        const Zeltra::LogCapture log;
        EXPECT_EQ(ChooseChaCha20Kernel(row.setting, row.best), row.expected);
        const std::vector<std::string> expectedWarnings =
            row.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.warning};
        EXPECT_EQ(log.Texts(Zeltra::LogLevel::Warning), expectedWarnings);
    }
}

TEST(ChaCha20KernelChoice, EveryKernelUpToTheBestCanBeForcedAndNoneAbove) {
    const ChaCha20Kernel before = ActiveChaCha20Kernel();
    for (const ChaCha20Kernel kernel : AllChaCha20Kernels) {
        SCOPED_TRACE(KernelTestName(kernel));
        // Going back each round gives the refusal check a known start. On a CPU whose best is
        // avx2, the avx512 round would otherwise find avx2 still active from the round before, not
        // `before`.
        ASSERT_TRUE(UseChaCha20Kernel(before));
        const bool runs = kernel <= BestChaCha20Kernel();
        EXPECT_EQ(UseChaCha20Kernel(kernel), runs);
        EXPECT_EQ(ActiveChaCha20Kernel(), runs ? kernel : before);
    }
    ASSERT_TRUE(UseChaCha20Kernel(before));
}

// Linux lists a feature in /proc/cpuinfo only when it also saves the registers the feature needs, so its flags
// are an independent account of what the CPU runs.
TEST(ChaCha20KernelChoice, TheBestKernelIsTheWidestTheCpuFlagsAllow) {
#if !defined(__x86_64__)
    EXPECT_EQ(BestChaCha20Kernel(), ChaCha20Kernel::Scalar);
#else
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string flag; words >> flag;) flags.insert(flag);
        break;
    }
    if (flags.empty()) GTEST_SKIP() << "/proc/cpuinfo lists no flags";
    const auto has = [&](const char* flag) { return flags.contains(flag); };
    const ChaCha20Kernel expected = has("avx512f") && has("avx512bw") && has("avx512vl") ? ChaCha20Kernel::Avx512
                                    : has("avx2")                                        ? ChaCha20Kernel::Avx2
                                    : has("ssse3")                                       ? ChaCha20Kernel::Ssse3
                                                                                         : ChaCha20Kernel::Scalar;
    EXPECT_EQ(BestChaCha20Kernel(), expected);
#endif
}

TEST(ChaCha20Util, Byte64IsCombinedWithTheFirstKeystreamByteOfBlockOne) {
    const Bytes key = Pseudorandom(32, 1);
    const Bytes nonce = Pseudorandom(12, 2);
    const Bytes stream = ChaCha20Util::ChaCha20Encrypt(Bytes(128, 0), key, nonce);
    // One byte more than a block: index 64 is the first byte of block 1 and the only non-zero one.
    // The 64 zeros before it must come out as plain keystream, and byte 64 as keystream XOR 0xA5.
    Bytes data(65, 0);
    data[64] = 0xA5;
    const Bytes cipher = ChaCha20Util::ChaCha20Encrypt(data, key, nonce);
    EXPECT_EQ(cipher[64], static_cast<std::uint8_t>(stream[64] ^ 0xA5));
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.begin() + 64, stream.begin()));
}

TEST(ChaCha20Util, DecryptsAWholeFile) {
    TempDir dir;
    // 70000 bytes are 1093 whole blocks and 48 bytes, so the file ends inside a block.
    const Bytes plain = Pseudorandom(70000, 3);
    const Bytes key = Pseudorandom(32, 4);
    const Bytes nonce = Pseudorandom(12, 5);
    const auto file = dir.Write("bundle.bin", ChaCha20Util::ChaCha20Encrypt(plain, key, nonce));
    EXPECT_TRUE(ChaCha20Util::ChaCha20Decrypt(file, key, nonce) == plain);
    // An empty file decrypts to an empty result, as there is no padding to check; the AES tests
    // expect an exception for the same input.
    EXPECT_TRUE(ChaCha20Util::ChaCha20Decrypt(dir.Write("empty.bin", {}), key, nonce).empty());
}

}  // namespace
