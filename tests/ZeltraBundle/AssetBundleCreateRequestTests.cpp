#include "Platform/Zeltra/AssetBundleCreateRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Async/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Task.h"
#include "Platform/Zeltra/AssetBundle.h"
#include "Platform/Zeltra/AssetBundleWriter.h"
#include "Platform/Zeltra/FileStream.h"
#include "tests/Support/TestDriver.h"
#include "Platform/Zeltra/TextAsset.h"
#include "tests/ZeltraBundle/BundleTestFiles.h"

namespace {

using namespace Zeltra;
using namespace ZeltraBundleTests;
using Kelvane::Async::Scheduler;
using Kelvane::Async::Task;
using ::testing::StartsWith;

constexpr std::string_view NoticePath = "Assets/UI/Notice.txt.bytes";

Task<std::string> ReadNotice(std::shared_ptr<AssetBundleCreateRequest> request) {
    const std::shared_ptr<AssetBundle> bundle = co_await request;
    co_return std::string(bundle->LoadText(NoticePath)->text());
}

class BundleRequest : public ::testing::Test {
protected:
    BundleRequest() {
        AssetBundleWriter writer("notice");
        writer.AddText(std::string(NoticePath), "Maintenance at 04:00");
        crc = writer.WriteTo(path);
    }

    void Frame() { driver.Step(); }
    std::shared_ptr<FileStream> OpenFile() const {
        return std::make_shared<FileStream>(path, FileMode::Open, FileAccess::Read, FileShare::Read);
    }

    TestDriver driver;
    TempDirectory dir;
    std::filesystem::path path = dir / "notice.bundle";
    std::uint32_t crc = 0;
};

TEST_F(BundleRequest, StreamAndMemoryLoadsCompleteInTheNextFrame) {
    const std::shared_ptr<AssetBundleCreateRequest> requests[] = {
        AssetBundle::LoadFromStreamAsync(OpenFile(), crc, 2048),
        AssetBundle::LoadFromMemoryAsync(ReadFile(path), crc),
    };
    for (const auto& request : requests) {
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

    Frame();
    ASSERT_NE(request, nullptr);
    EXPECT_FALSE(request->isDone());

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
    const auto request = AssetBundle::LoadFromStreamAsync(OpenFile(), crc + 1, 2048);
    Task<std::string> notice = ReadNotice(request);

    Frame();

    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->assetBundle(), nullptr);
    ASSERT_NE(request->error(), nullptr);
    EXPECT_THAT(Kelvane::MessageOf(request->error()), StartsWith("Bundle '" + path.string() + "' failed its checksum"));
    ASSERT_TRUE(notice.IsFaulted());
    EXPECT_THROW(notice.Result(), Kelvane::IOException);
}

TEST_F(BundleRequest, AnAwaitingTaskDestroyedBeforeCompletionIsNotResumed) {
    const auto request = AssetBundle::LoadFromMemoryAsync(ReadFile(path));
    std::optional<Task<std::string>> notice = ReadNotice(request);
    notice.reset();

    Frame();

    EXPECT_TRUE(request->isDone());
    EXPECT_NE(request->assetBundle(), nullptr);
}

}  // namespace
