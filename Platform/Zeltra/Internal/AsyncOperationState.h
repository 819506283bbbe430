#pragma once
// The state shared by the copies of an AsyncOperation and the scene manager that advances it.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "Platform/Zeltra/Scenes/SceneLoadOperation.h"

namespace Zeltra {

struct AsyncOperation::State {
    // Builds and activates the scene.
    std::function<Scene()> activate;
    std::uint64_t startFrame = 0;
    bool prepared = false;
    float progress = 0.0F;
    bool done = false;
    bool allowSceneActivation = true;
    Scene scene;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> continuations;
    std::vector<std::function<void()>> callbacks;

    // Records the outcome, then resumes the awaiting coroutines and runs the callbacks, in the order they came.
    void Complete(Scene loaded, std::exception_ptr failure);
};

}  // namespace Zeltra
