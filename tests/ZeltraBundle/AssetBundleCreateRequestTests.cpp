#include "Platform/Zeltra/Bundles/AssetBundleCreateRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Task.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"
#include "Platform/Zeltra/Files/FileStream.h"
#include "Platform/Async/Executor.h"
#include "tests/Support/TestDriver.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "tests/ZeltraBundle/BundleTestFiles.h"

namespace {

using namespace Zeltra;
using namespace ZeltraBundleTests;
using Kelvane::Async::Scheduler;
using Kelvane::Async::Task;
using ::testing::StartsWith;

constexpr std::string_view NoticePath = "Assets/UI/Notice.txt.bytes";

// The request is taken by value, so the coroutine's own frame keeps it alive while suspended. If
// the load failed, the co_await throws, the next line is not reached and the task ends faulted.
Task<std::string> ReadNotice(std::shared_ptr<AssetBundleCreateRequest> request) {
    const std::shared_ptr<AssetBundle> bundle = co_await request;
    co_return std::string(bundle->LoadText(NoticePath)->text());
}

class BundleRequest : public ::testing::Test {
protected:
    BundleRequest() {
        AssetBundleWriter writer("notice");
        writer.AddText(std::string(NoticePath), "Maintenance at 04:00");
        // Default member initializers run before this body, so path is already set here. WriteTo
        // returns the checksum of the file it wrote.
        crc = writer.WriteTo(path);
    }

    // The loads run on worker threads: wait for them, then the frame in which they complete.
    void Frame() { driver.StepAfterFileWork(); }
    std::shared_ptr<FileStream> OpenFile() const {
        return std::make_shared<FileStream>(path, FileMode::Open, FileAccess::Read, FileShare::Read);
    }

    TestDriver driver;
    // Has to stay above path, whose initializer uses it.
    TempDirectory dir;
    std::filesystem::path path = dir / "notice.bundle";
    std::uint32_t crc = 0;
};

TEST_F(BundleRequest, StreamAndMemoryLoadsCompleteInTheFrameAfterTheirWork) {
    const std::shared_ptr<AssetBundleCreateRequest> requests[] = {
        AssetBundle::LoadFromStreamAsync(OpenFile(), crc, 2048),
        AssetBundle::LoadFromMemoryAsync(ReadFile(path), crc),
    };
    for (const auto& request : requests) {
        // Holds even if a worker has finished by now: the result is published by a frame, and none
        // has run yet.
        EXPECT_FALSE(request->isDone());
        EXPECT_EQ(request->progress(), 0.0f);
        EXPECT_EQ(request->assetBundle(), nullptr);
    }

    Frame();

    for (const auto& request : requests) {
        EXPECT_TRUE(request->isDone());
        EXPECT_EQ(request->progress(), 1.0f);
        EXPECT_EQ(request->error(), nullptr);
        ASSERT_NE(request->assetBundle(), nullptr);
        EXPECT_EQ(request->assetBundle()->Name(), "notice");
    }
}

TEST_F(BundleRequest, ARequestMadeDuringAFrameCompletesInTheFollowingOne) {
    std::shared_ptr<AssetBundleCreateRequest> request;
    Scheduler::Main().Post([&] { request = AssetBundle::LoadFromMemoryAsync(ReadFile(path)); });

    driver.Step();
    ASSERT_NE(request, nullptr);
    Kelvane::Async::Executor::Shared().WaitIdle();
    EXPECT_FALSE(request->isDone()) << "its completion was posted during the frame";

    Frame();
    EXPECT_TRUE(request->isDone());
}

TEST_F(BundleRequest, AnAwaitingTaskResumesWithTheBundle) {
    Task<std::string> notice = ReadNotice(AssetBundle::LoadFromStreamAsync(OpenFile(), crc, 2048));
    EXPECT_FALSE(notice.IsCompleted());

    Frame();

    ASSERT_TRUE(notice.IsCompleted());
    EXPECT_EQ(notice.Result(), "Maintenance at 04:00");
}

TEST_F(BundleRequest, AFailedLoadCompletesWithTheErrorAndFaultsTheAwaitingTask) {
    // Adding one gives a different checksum whatever crc is, since unsigned arithmetic wraps.
    const auto request = AssetBundle::LoadFromStreamAsync(OpenFile(), crc + 1, 2048);
    // The test and the task share one request, so a single failure is checked both on the request
    // and through the await.
    Task<std::string> notice = ReadNotice(request);

    Frame();

    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->assetBundle(), nullptr);
    ASSERT_NE(request->error(), nullptr);
    EXPECT_THAT(Kelvane::MessageOf(request->error()), StartsWith("Bundle '" + path.string() + "' failed its checksum"));
    ASSERT_TRUE(notice.IsFaulted());
    // Asking a faulted task for its result throws the load's error with its type kept.
    EXPECT_THROW(notice.Result(), Kelvane::IOException);
}

TEST_F(BundleRequest, AnAwaitingTaskDestroyedBeforeCompletionIsNotResumed) {
    const auto request = AssetBundle::LoadFromMemoryAsync(ReadFile(path));
    // The optional lets the test destroy the suspended coroutine at a chosen moment. The request
    // outlives it and must complete without resuming a frame that is gone.
    std::optional<Task<std::string>> notice = ReadNotice(request);
    notice.reset();

    Frame();

    EXPECT_TRUE(request->isDone());
    EXPECT_NE(request->assetBundle(), nullptr);
}

// A stream whose reads wait until the test releases them (at most a few seconds, so a load on the main thread
// fails the test instead of hanging it), recording the thread that reads.
class HeldStream final : public Stream {
public:
    explicit HeldStream(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}

    std::size_t Read(std::span<std::uint8_t> buffer) override {
        {
            std::unique_lock guard(_lock);
            // Recorded before the wait, so a thread counts as a reader even while it is held.
            readers.insert(std::this_thread::get_id());
            // The predicate lets reads after Release pass without waiting. The result is ignored,
            // so after three seconds the read goes ahead anyway.
            _released.wait_for(guard, std::chrono::seconds(3), [this] { return _open; });
        }
        // Gives what is left when that is less than the buffer: 150 bytes read through a 64-byte
        // buffer come as 64, 64, 22 and then 0, the end of the stream.
        const std::size_t count = std::min(buffer.size(), _bytes.size() - _position);
        std::copy_n(_bytes.begin() + static_cast<std::ptrdiff_t>(_position), count, buffer.begin());
        _position += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
        // An offset from the end is normally negative: with 1000 bytes, -22 from End lands on 978.
        const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                                  : origin == SeekOrigin::Current ? static_cast<std::int64_t>(_position)
                                                                  : Length();
        _position = static_cast<std::size_t>(base + offset);
        return base + offset;
    }
    std::int64_t Position() const override { return static_cast<std::int64_t>(_position); }
    std::int64_t Length() const override { return static_cast<std::int64_t>(_bytes.size()); }

    void Release() {
        {
            // Setting the flag under the lock keeps a reader from testing it, missing the
            // notification and then going to sleep.
            const std::lock_guard guard(_lock);
            _open = true;
        }
        _released.notify_all();
    }
    std::set<std::thread::id> Readers() {
        // Returns a copy made under the lock, because a worker may be inserting at the same time.
        const std::lock_guard guard(_lock);
        return readers;
    }

private:
    std::mutex _lock;
    std::condition_variable _released;
    bool _open = false;
    std::set<std::thread::id> readers;
    std::vector<std::uint8_t> _bytes;
    std::size_t _position = 0;
};

TEST_F(BundleRequest, TheLoadAndItsChecksumPassRunOnAWorkerWhileFramesGoOn) {
    const auto stream = std::make_shared<HeldStream>(ReadFile(path));
    const auto request = AssetBundle::LoadFromStreamAsync(stream, crc, 64);

    driver.Step(10);
    EXPECT_FALSE(request->isDone()) << "frames run while the load waits for its stream";

    // Must come before Frame, which waits for the file work and would otherwise sit until the held
    // read times out.
    stream->Release();
    Frame();
    ASSERT_TRUE(request->isDone());
    ASSERT_NE(request->assetBundle(), nullptr) << Kelvane::MessageOf(request->error());
    // Taken before the LoadText below, which reads the stream on this thread and would add it to
    // the set.
    const auto readers = stream->Readers();
    EXPECT_FALSE(readers.empty());
    EXPECT_FALSE(readers.contains(std::this_thread::get_id())) << "the load read nothing on the main thread";
    // Assets are read on demand afterwards, by whoever loads them.
    EXPECT_EQ(request->assetBundle()->LoadText(NoticePath)->text(), "Maintenance at 04:00");
}

}  // namespace
