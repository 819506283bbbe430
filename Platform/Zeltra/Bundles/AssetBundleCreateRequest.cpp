/*
 * Passes the outcome of a load to the coroutines awaiting it: await_suspend queues a handle in the
 * request, Complete stores the outcome and resumes the queue, and await_resume returns the bundle
 * or rethrows the error.
 */
#include "Platform/Zeltra/Bundles/AssetBundleCreateRequest.h"

#include <algorithm>

namespace Zeltra {

AssetBundleCreateRequest::Awaiter::~Awaiter() {
    if (!_suspended) return;
    auto& waiting = _request->_continuations;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), _suspended), waiting.end());
}

void AssetBundleCreateRequest::Awaiter::await_suspend(std::coroutine_handle<> continuation) {
    _suspended = continuation;
    _request->_continuations.push_back(continuation);
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::Awaiter::await_resume() {
    // Complete has already taken the handle off the queue, so the destructor has nothing to
    // withdraw.
    _suspended = nullptr;
    if (_request->_error) std::rethrow_exception(_request->_error);
    return _request->_assetBundle;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::Create() {
    return std::shared_ptr<AssetBundleCreateRequest>(new AssetBundleCreateRequest());
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() const noexcept {
    return isDone() ? _assetBundle : nullptr;
}

std::exception_ptr AssetBundleCreateRequest::error() const noexcept { return isDone() ? _error : nullptr; }

void AssetBundleCreateRequest::Complete(std::shared_ptr<AssetBundle> bundle, std::exception_ptr error) {
    _assetBundle = std::move(bundle);
    _error = std::move(error);
    // Set after the outcome, so a thread that sees isDone() also sees the bundle and error.
    _done.store(true, std::memory_order_release);
    // A resumed coroutine may drop the last other reference to this request, or destroy another awaiter.
    const auto keepAlive = shared_from_this();
    while (!_continuations.empty()) {
        const auto continuation = _continuations.front();
        // Removed before resuming, because the resumed coroutine may change the queue.
        _continuations.erase(_continuations.begin());
        continuation.resume();
    }
}

}  // namespace Zeltra
