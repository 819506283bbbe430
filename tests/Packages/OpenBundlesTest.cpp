// The bundles a file system keeps open between reads: one reader at a time, streamed bundles only, the least
// recently kept closed beyond the capacity, a removed file's closed at once.

#include <gtest/gtest.h>

#include "Platform/Packages/FileSystems/OpenBundles.h"
#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"
#include "Platform/Zeltra/Files/FileStream.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "tests/Support/TempDirectory.h"

namespace PackagesTest {
namespace {

using namespace Kelvane::Packages;

// A bundle file's stream that records being closed.
class ClosingFile final : public Zeltra::FileStream {
public:
    explicit ClosingFile(const std::filesystem::path& path)
        : FileStream(path, Zeltra::FileMode::Open, Zeltra::FileAccess::Read) {}
    // Sets the flag before the real close. The tests keep a shared pointer to the stream and can
    // read the flag after the bundle has been handed over.
    void Close() override {
        closed = true;
        FileStream::Close();
    }
    bool closed = false;
};

// The text goes under one fixed asset path, the same one TextIn reads, so bundles differ by their
// text alone.
Zeltra::AssetBundleWriter Writer(const std::string& text) {
    Zeltra::AssetBundleWriter writer("test");
    writer.AddText("Assets/A.bytes", text);
    return writer;
}

// The bundle is moved into OpenBundles by the tests. The two shared pointers stay behind, so that
// a test can still see whether the stream was closed and the asset bundle unloaded.
struct Opened {
    std::unique_ptr<OpenBundle> bundle;
    std::shared_ptr<ClosingFile> stream;  // null for a bundle loaded from memory
    std::shared_ptr<Zeltra::AssetBundle> loaded;
};

Opened Streamed(const std::string& text) {
    static const Kelvane::Testing::TempDirectory files("kelvane-open-bundles");
    static int count = 0;
    const auto path = files / (std::to_string(count++) + ".bundle");
    Writer(text).WriteTo(path);
    auto stream = std::make_shared<ClosingFile>(path);
    auto bundle = Zeltra::AssetBundle::LoadFromStream(stream);
    return {std::make_unique<OpenBundle>(BundleLoadResult{.bundle = bundle, .managedStream = stream}), stream, bundle};
}

Opened InMemory(const std::string& text) {
    auto bundle = Zeltra::AssetBundle::LoadFromMemory(Writer(text).ToBytes());
    // No managedStream is set, so OpenBundles has to treat this bundle as held in memory.
    return {std::make_unique<OpenBundle>(BundleLoadResult{.bundle = bundle}), nullptr, bundle};
}

std::string TextIn(const OpenBundle& bundle) { return std::string(bundle.Bundle().LoadText("Assets/A.bytes")->text()); }

TEST(OpenBundlesTest, AKeptBundleGoesToOneReaderAndReadsAgain) {
    OpenBundles kept;
    EXPECT_EQ(kept.Take("a.bundle"), nullptr);
    auto first = Streamed("first");
    EXPECT_EQ(TextIn(*first.bundle), "first");
    kept.Keep("a.bundle", std::move(first.bundle));
    EXPECT_EQ(kept.Take("b.bundle"), nullptr) << "another file's bundle was handed out";
    auto taken = kept.Take("a.bundle");
    ASSERT_NE(taken, nullptr);
    // Compares addresses: the reader gets the very bundle that was kept, not one opened again from
    // the file.
    EXPECT_EQ(&taken->Bundle(), first.loaded.get());
    // Taking a bundle removes it from the kept ones, so a second reader gets null and has to open
    // its own.
    EXPECT_EQ(kept.Take("a.bundle"), nullptr) << "a kept bundle went to two readers";
    EXPECT_EQ(TextIn(*taken), "first");
    EXPECT_FALSE(first.stream->closed);
}

TEST(OpenBundlesTest, ABundleHeldInMemoryIsClosedInsteadOfKept) {
    OpenBundles kept;
    auto memory = InMemory("memory");
    // Keep takes ownership even when it does not keep the bundle. It must close it at once, which
    // shows in the loaded pointer left with the test.
    kept.Keep("a.bundle", std::move(memory.bundle));
    EXPECT_EQ(kept.Take("a.bundle"), nullptr);
    EXPECT_FALSE(memory.loaded->IsLoaded());
}

TEST(OpenBundlesTest, BeyondTheCapacityTheLeastRecentlyKeptIsClosed) {
    OpenBundles kept;
    std::vector<Opened> opened;
    // The bound is inclusive, so one bundle more than the capacity is kept. The last Keep has to
    // push out index 0, the one kept longest ago.
    for (std::size_t i = 0; i <= OpenBundles::Capacity; ++i) {
        opened.push_back(Streamed("bundle " + std::to_string(i)));
        kept.Keep(std::to_string(i) + ".bundle", std::move(opened.back().bundle));
    }
    EXPECT_TRUE(opened.front().stream->closed);
    EXPECT_FALSE(opened.front().loaded->IsLoaded());
    EXPECT_EQ(kept.Take("0.bundle"), nullptr);
    for (std::size_t i = 1; i <= OpenBundles::Capacity; ++i) {
        // Checked before the bundle is taken, since what matters is that it stayed open while it
        // was being kept.
        EXPECT_FALSE(opened[i].stream->closed) << i;
        auto taken = kept.Take(std::to_string(i) + ".bundle");
        ASSERT_NE(taken, nullptr) << i;
        EXPECT_EQ(TextIn(*taken), "bundle " + std::to_string(i));
    }
}

TEST(OpenBundlesTest, DroppingAFileClosesEveryKeptBundleOfItAndNoOther) {
    OpenBundles kept;
    auto first = Streamed("one");
    // The same file name may be kept more than once, so Drop has to look through all entries and
    // not stop at the first match.
    auto second = Streamed("two");  // two readers of the same file returned theirs
    auto other = Streamed("other");
    kept.Keep("a.bundle", std::move(first.bundle));
    kept.Keep("a.bundle", std::move(second.bundle));
    kept.Keep("b.bundle", std::move(other.bundle));
    kept.Drop("a.bundle");
    EXPECT_TRUE(first.stream->closed && second.stream->closed);
    EXPECT_EQ(kept.Take("a.bundle"), nullptr);
    // The bundle of the other file stays open and can still be taken, so Drop goes by the name.
    EXPECT_FALSE(other.stream->closed);
    EXPECT_NE(kept.Take("b.bundle"), nullptr);
}

}  // namespace
}  // namespace PackagesTest
