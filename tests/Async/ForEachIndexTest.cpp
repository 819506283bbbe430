// Work shared by a caller and the executor's items: every index run once, by more than one thread; the call
// safe inside an item of a busy executor (it never waits for an item that has not begun); the first error raised.

#include "Platform/Async/ForEachIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Kelvane::Async {
namespace {

TEST(ForEachIndexTest, EveryIndexRunsOnceAndTheHelpersTakeAShare) {
    Executor executor(3);
    constexpr std::size_t Count = 60;
    std::vector<std::atomic<int>> runs(Count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    ForEachIndex(executor, Count, 2, [&](std::size_t index) {
        ++runs[index];
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (std::size_t i = 0; i < Count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
    EXPECT_GT(threads.size(), 1U) << "the caller ran every index alone";
    EXPECT_LE(threads.size(), 3U);
}

// The executor's one thread runs the calling item, so no helper can begin before the call returns: the caller
// runs every index, and the helpers that begin afterwards find nothing to do.
TEST(ForEachIndexTest, AnItemOfABusyExecutorRunsEveryIndexItself) {
    Executor executor(1);
    std::promise<std::size_t> done;
    auto ran = done.get_future();
    std::atomic<int> late{0};
    executor.Submit([&] {
        std::size_t count = 0;
        ForEachIndex(executor, 50, 3, [&](std::size_t) { ++count; });
        done.set_value(count);
    });
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the item waited for a helper";
    EXPECT_EQ(ran.get(), 50U);
    executor.Submit([&] { ++late; });
    executor.WaitIdle();
    EXPECT_EQ(late.load(), 1);
}

TEST(ForEachIndexTest, TheFirstErrorIsRaisedOnceTheHelpersHaveStopped) {
    Executor executor(3);
    std::atomic<int> running{0};
    std::atomic<int> afterReturn{0};
    std::atomic<bool> returned{false};
    const auto call = [&] {
        ForEachIndex(executor, 1000, 2, [&](std::size_t index) {
            ++running;
            if (returned) ++afterReturn;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --running;
            if (index == 20) throw std::runtime_error("bundle 20 is damaged");
        });
    };
    EXPECT_THROW(
        {
            try {
                call();
            } catch (const std::runtime_error& error) {
                returned = true;
                EXPECT_STREQ(error.what(), "bundle 20 is damaged");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(running.load(), 0) << "a helper was still running when the call returned";
    executor.WaitIdle();
    EXPECT_EQ(afterReturn.load(), 0) << "an index ran after the call returned";
}

}  // namespace
}  // namespace Kelvane::Async
