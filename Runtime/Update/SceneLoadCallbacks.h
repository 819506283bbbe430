#pragma once

#include <exception>
#include <functional>

#include "Platform/Async/Task.h"
#include "Runtime/Update/SceneLoadStatus.h"

namespace Kelvane::Core::Update {

// How the package scene load reports to its caller. Every callback is optional and tested before it is called.
struct SceneLoadCallbacks {
    std::function<void(SceneLoadStatus)> OnStatusUpdate;
    // 0 at the start, the load's progress each frame, 1 when ready.
    std::function<void(float)> OnProgressUpdate;
    // The error of a failed load, awaited before the previous scene is loaded again.
    std::function<Async::Task<>(std::exception_ptr)> OnError;
};

}  // namespace Kelvane::Core::Update
