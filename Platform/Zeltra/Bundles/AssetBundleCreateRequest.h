#pragma once
// A pending bundle load: runs on a worker thread, completes on the main thread in a later frame, then holds
// the bundle or the error. Await it from a coroutine (`co_await request` or `co_await *request`) or poll isDone().

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace Zeltra {

class AssetBundle;

class AssetBundleCreateRequest : public std::enable_shared_from_this<AssetBundleCreateRequest> {
public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<AssetBundleCreateRequest> request) : _request(std::move(request)) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        // An awaiting coroutine destroyed before the load completes is withdrawn, never resumed.
        ~Awaiter();

        bool await_ready() const noexcept { return _request->isDone(); }
        void await_suspend(std::coroutine_handle<> continuation);
        // The loaded bundle; rethrows the error of a failed load.
        std::shared_ptr<AssetBundle> await_resume();

    private:
        std::shared_ptr<AssetBundleCreateRequest> _request;
        std::coroutine_handle<> _suspended;
    };

    AssetBundleCreateRequest(const AssetBundleCreateRequest&) = delete;
    AssetBundleCreateRequest& operator=(const AssetBundleCreateRequest&) = delete;

    bool isDone() const noexcept { return _done.load(std::memory_order_acquire); }
    // 0 while pending, 1 once done.
    float progress() const noexcept { return isDone() ? 1.0f : 0.0f; }
    // The bundle once loaded; nullptr while pending or when the load failed.
    std::shared_ptr<AssetBundle> assetBundle() const noexcept;
    // The error of a failed load; empty while pending or after success.
    std::exception_ptr error() const noexcept;

    Awaiter operator co_await() { return Awaiter(shared_from_this()); }

private:
    friend class AssetBundle;

    AssetBundleCreateRequest() = default;
    static std::shared_ptr<AssetBundleCreateRequest> Create();

    // Main thread: records the outcome and resumes the awaiting coroutines, in the order they awaited.
    void Complete(std::shared_ptr<AssetBundle> bundle, std::exception_ptr error);

    std::atomic<bool> _done{false};
    std::shared_ptr<AssetBundle> _assetBundle;
    std::exception_ptr _error;
    std::vector<std::coroutine_handle<>> _continuations;
};

inline AssetBundleCreateRequest::Awaiter operator co_await(const std::shared_ptr<AssetBundleCreateRequest>& request) {
    return AssetBundleCreateRequest::Awaiter(request);
}

}  // namespace Zeltra
