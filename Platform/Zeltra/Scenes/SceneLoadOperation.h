#pragma once
// A scene load in progress. It completes in a frame after the one that started it, at the frame's update stage.
//
// progress() climbs to 0.9 once everything but the activation is done; with allowSceneActivation() false the
// load holds there. After activation progress() is 1 and isDone() true. A copy refers to the same load.
// Await it from a coroutine (`co_await operation`): the awaiting coroutine resumes on the main thread when the
// load is done; the await raises the error of a load that failed while building the scene.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Zeltra/Scenes/Scene.h"

namespace Zeltra {

class AsyncOperation {
public:
    struct State;

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        // A coroutine destroyed while it waits withdraws from the load.
        ~Awaiter();
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> continuation);
        // The scene loaded; rethrows the error of a failed load.
        Scene await_resume() const;

    private:
        std::shared_ptr<State> _state;
        std::coroutine_handle<> _waiting;
    };

    AsyncOperation() = default;
    explicit AsyncOperation(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool IsValid() const noexcept { return _state != nullptr; }
    float progress() const noexcept;
    bool isDone() const noexcept;
    bool allowSceneActivation() const noexcept;
    void SetAllowSceneActivation(bool allow);
    // The scene once activated; invalid before, and after a failure.
    Scene scene() const;
    // Set when the scene failed to build (the load is then done).
    std::exception_ptr error() const noexcept;
    // Runs `callback` on the main thread when the load is done (at once when it already is).
    void OnCompleted(std::function<void()> callback);

    Awaiter operator co_await() const { return Awaiter(_state); }

private:
    std::shared_ptr<State> _state;
};

}  // namespace Zeltra
