// Bootstrap::LoadHotUpdateScene: a package scene loaded in two phases.

#include <fmt/format.h>

#include <exception>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Yield.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::Core {

namespace {

// The held-back load reaches this progress once everything but the activation is done.
constexpr float ReadyProgress = 0.9F;

void Report(const Update::SceneLoadCallbacks& callbacks, Update::SceneLoadStatus status) {
    if (callbacks.OnStatusUpdate) callbacks.OnStatusUpdate(status);
}

void ReportProgress(const Update::SceneLoadCallbacks& callbacks, float progress) {
    if (callbacks.OnProgressUpdate) callbacks.OnProgressUpdate(progress);
}

[[noreturn]] void RaiseLoadFailure(const Packages::SceneHandle& handle, const std::string& sceneName) {
    const std::string& error = handle.Error();
    throw InvalidOperationException(
        error.empty() ? fmt::format("The scene '{}' did not load, and the package gave no reason.", sceneName) : error);
}

}  // namespace

Async::Task<std::shared_ptr<Packages::SceneHandle>> Bootstrap::LoadHotUpdateScene(
    std::shared_ptr<Packages::Package> package, std::string sceneName, Update::SceneLoadCallbacks callbacks,
    Zeltra::LoadSceneMode loadMode) {
    Report(callbacks, Update::SceneLoadStatus::Loading);
    ReportProgress(callbacks, 0.0F);
    // Taken before the load starts, because this is the scene the failure path at the end goes
    // back to.
    const std::string previousScene = Zeltra::SceneManager::GetActiveScene().name();

    // A coroutine may not co_await inside a catch handler, so the exception is only stored there
    // and answered after the block.
    std::exception_ptr error;
    try {
        if (!package) throw ArgumentNullException("There is no package to load the scene from.", "package");
        // With activation held, the new scene waits for AllowActivation below, which leaves time
        // to report the full progress first.
        const auto handle = package->LoadSceneAsync(sceneName, loadMode, /*activationHeld=*/true, /*priority=*/0);
        if (!handle) throw InvalidOperationException(fmt::format("The package did not start loading '{}'.", sceneName));
        while (handle->Progress() < ReadyProgress) {
            // A load that fails before it is ready would hold the progress below the threshold for ever.
            if (handle->Status() == Packages::OperationStatus::Failed) RaiseLoadFailure(*handle, sceneName);
            ReportProgress(callbacks, handle->Progress());
            co_await Async::Yield();
        }
        // These reports mean ready, not active: activation is still held. If activation then
        // fails, the callbacks see Failed after Completed, so a listener must not treat Completed
        // as final.
        Report(callbacks, Update::SceneLoadStatus::Completed);
        ReportProgress(callbacks, 1.0F);
        co_await Async::Yield();
        handle->AllowActivation();
        co_await handle->WaitForCompletion();
        if (handle->Status() == Packages::OperationStatus::Succeeded) co_return handle;
        // Thrown into the handler just below, so a failed activation takes the same path as a
        // missing package, a load that did not start or a callback that throws.
        RaiseLoadFailure(*handle, sceneName);
    } catch (...) {
        error = std::current_exception();
    }

    // OnError is awaited before the previous scene is loaded, so whatever it shows is finished
    // first. The caller then receives null instead of a handle.
    Report(callbacks, Update::SceneLoadStatus::Failed);
    if (callbacks.OnError) co_await callbacks.OnError(error);
    co_await Zeltra::SceneManager::LoadSceneAsync(previousScene, Zeltra::LoadSceneMode::Single);
    co_return nullptr;
}

}  // namespace Kelvane::Core
