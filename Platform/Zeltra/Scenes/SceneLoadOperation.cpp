#include "Platform/Zeltra/Scenes/SceneLoadOperation.h"

#include "Platform/Zeltra/Internal/AsyncOperationState.h"
#include "Platform/Zeltra/Internal/LogErrors.h"

namespace Zeltra {

bool AsyncOperation::Awaiter::await_ready() const noexcept { return _state->done; }

AsyncOperation::Awaiter::~Awaiter() {
    if (_waiting && !_state->done) std::erase(_state->continuations, _waiting);
}

void AsyncOperation::Awaiter::await_suspend(std::coroutine_handle<> continuation) {
    _waiting = continuation;
    _state->continuations.push_back(continuation);
}

Scene AsyncOperation::Awaiter::await_resume() const {
    if (_state->error) std::rethrow_exception(_state->error);
    return _state->scene;
}

float AsyncOperation::progress() const noexcept { return _state ? _state->progress : 0.0F; }

bool AsyncOperation::isDone() const noexcept { return _state && _state->done; }

bool AsyncOperation::allowSceneActivation() const noexcept { return _state && _state->allowSceneActivation; }

void AsyncOperation::SetAllowSceneActivation(bool allow) {
    if (_state) _state->allowSceneActivation = allow;
}

Scene AsyncOperation::scene() const { return _state ? _state->scene : Scene(); }

std::exception_ptr AsyncOperation::error() const noexcept { return _state ? _state->error : nullptr; }

void AsyncOperation::OnCompleted(std::function<void()> callback) {
    if (!_state || !callback) return;
    if (_state->done) {
        callback();
    } else {
        _state->callbacks.push_back(std::move(callback));
    }
}

void AsyncOperation::State::Complete(Scene loaded, std::exception_ptr failure) {
    scene = std::move(loaded);
    error = std::move(failure);
    progress = 1.0F;
    done = true;
    auto waiting = std::move(continuations);
    continuations.clear();
    auto completed = std::move(callbacks);
    callbacks.clear();
    for (const auto continuation : waiting) continuation.resume();
    for (const auto& callback : completed) LogErrors(callback);
}

}  // namespace Zeltra
