// A bundle loaded from a stream is read through it on demand, in small pieces, and never held whole.
// Counting allocations replaces the global operator new of this test executable.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"
#include "Platform/Zeltra/Files/FileStream.h"
#include "tests/ZeltraBundle/BundleTestFiles.h"

namespace {

// Atomic because any thread may allocate. Both variables are constant-initialized, so allocations
// made during static initialization already see valid values.
std::atomic<bool> trackingAllocations{false};
std::atomic<std::size_t> largestAllocation{0};

// Records the largest single allocation made while it lives.
class AllocationTracker {
public:
    AllocationTracker() {
        // Reset before tracking is switched on, so an allocation recorded by another thread in
        // between cannot be wiped out.
        largestAllocation = 0;
        trackingAllocations = true;
    }
    ~AllocationTracker() { trackingAllocations = false; }
    AllocationTracker(const AllocationTracker&) = delete;
    AllocationTracker& operator=(const AllocationTracker&) = delete;

    static std::size_t Largest() { return largestAllocation; }
};

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (trackingAllocations.load(std::memory_order_relaxed)) {
        std::size_t largest = largestAllocation.load(std::memory_order_relaxed);
        // A failed exchange reloads largest with the current value, so the loop ends once this
        // size is stored or beaten. With size 100 and 80 seen, if another thread stores 200 first,
        // the exchange fails, largest becomes 200 and the loop stops.
        while (size > largest && !largestAllocation.compare_exchange_weak(largest, size)) {
        }
    }
    // malloc(0) may return null, which would be taken for running out of memory, so an empty
    // request asks for one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Not inlined, so the compiler does not mistake these for a mismatched new and free.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace Zeltra;
using namespace ZeltraBundleTests;

// Hands out at most 64 bytes per read and counts what passes through.
class SmallReadStream final : public Stream {
public:
    explicit SmallReadStream(std::shared_ptr<Stream> inner) : _inner(std::move(inner)) {}
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        // A request for 2048 bytes gets 64 at most, so whoever reads must loop until it has
        // enough. The count adds what the inner stream really returned, not what was asked for.
        const std::size_t count = _inner->Read(buffer.first(std::min<std::size_t>(buffer.size(), 64)));
        _bytesRead += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return _inner->Seek(offset, origin); }
    std::int64_t Position() const override { return _inner->Position(); }
    std::int64_t Length() const override { return _inner->Length(); }

    std::size_t BytesRead() const { return _bytesRead; }

private:
    std::shared_ptr<Stream> _inner;
    std::size_t _bytesRead = 0;
};

constexpr std::size_t EntryCount = 8;
// Eight entries of 512 KiB make 4 MiB of data, far more than the directory read or any one asset.
constexpr std::size_t EntrySize = 512 * 1024;
constexpr std::size_t ArchiveDirectoryRead = 64 * 1024;  // What libzip reads at the end to find the directory.

std::string EntryName(std::size_t index) { return "Assets/Large/Chunk" + std::to_string(index) + ".bytes"; }

// The bundle is written once for the whole suite and shared through static members. The tests only
// read it, each through a stream of its own, so their byte counts do not mix.
class LargeBundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDirectory();
        AssetBundleWriter writer("large");
        for (std::size_t index = 0; index < EntryCount; ++index) {
            // The index is also the pattern's second argument, so a test can rebuild the expected
            // bytes of entry 5 with Pattern(EntrySize, 5).
            writer.Add(EntryName(index), Pattern(EntrySize, static_cast<std::uint32_t>(index)));
        }
        crc = writer.WriteTo(Path());
        size = std::filesystem::file_size(Path());
    }
    static void TearDownTestSuite() { delete dir; }
    static std::filesystem::path Path() { return *dir / "large.bundle"; }

    static std::shared_ptr<SmallReadStream> OpenSmallReads() {
        return std::make_shared<SmallReadStream>(
            std::make_shared<FileStream>(Path(), FileMode::Open, FileAccess::Read, FileShare::Read));
    }

    static inline TempDirectory* dir = nullptr;
    static inline std::uint32_t crc = 0;
    static inline std::size_t size = 0;
};

TEST_F(LargeBundle, AChecksummedLoadReadsTheWholeFileInSmallPiecesWithoutHoldingIt) {
    // Built before tracking starts, so that only the load and the asset read are measured.
    const auto expected = Pattern(EntrySize, 5);
    const auto stream = OpenSmallReads();
    std::optional<std::vector<std::uint8_t>> bytes;
    std::size_t largest = 0;
    {
        AllocationTracker tracker;
        const auto bundle = AssetBundle::LoadFromStream(stream, crc, 2048);
        bytes = bundle->LoadBytes(EntryName(5));
        largest = AllocationTracker::Largest();
    }

    RecordProperty("bundleBytes", std::to_string(size));
    RecordProperty("largestAllocation", std::to_string(largest));
    // Entries are stored uncompressed, so names and headers bring the file above its 4,194,304
    // bytes of data. The quarter-size limit below relies on this.
    ASSERT_GT(size, EntryCount * EntrySize);
    EXPECT_EQ(bytes, expected);
    EXPECT_GE(stream->BytesRead(), size) << "the checksum covers every byte, read through the stream";
    EXPECT_GE(largest, EntrySize) << "the asset's own buffer is the largest block";
    // A quarter of the file is a little over 1 MiB: the 512 KiB asset buffer fits below it, a
    // buffer for the whole bundle does not.
    EXPECT_LT(largest, size / 4) << "nothing near the bundle's size was allocated";
}

TEST_F(LargeBundle, AnUncheckedLoadReadsOnlyTheDirectoryAndTheAssetsAskedFor) {
    const auto stream = OpenSmallReads();
    // A checksum of 0 asks for no check, so the load has no reason to pass over the whole file.
    const auto bundle = AssetBundle::LoadFromStream(stream, 0, 2048);
    const std::size_t afterLoad = stream->BytesRead();
    const auto bytes = bundle->LoadBytes(EntryName(2));

    RecordProperty("bytesReadToLoad", std::to_string(afterLoad));
    RecordProperty("bytesReadForOneAsset", std::to_string(stream->BytesRead() - afterLoad));
    EXPECT_EQ(bytes, Pattern(EntrySize, 2));
    // At most 69,632 bytes, out of a file of more than 4 MiB.
    EXPECT_LE(afterLoad, ArchiveDirectoryRead + 4096);
    // The entry's own 524,288 bytes plus 1024 to spare, so reading a neighbouring entry as well
    // would fail.
    EXPECT_LE(stream->BytesRead() - afterLoad, EntrySize + 1024);
}

}  // namespace
