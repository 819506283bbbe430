#include "Platform/Packages/Internal/SceneLoad.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "Platform/Async/RunInBackground.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"

namespace Kelvane::Packages::Internal {

SceneLoad::SceneLoad(std::string packageName, std::string location, Zeltra::LoadSceneMode mode, bool activationHeld,
                     BundleSource source)
    : _packageName(std::move(packageName)),
      _location(std::move(location)),
      _mode(mode),
      _activationHeld(activationHeld) {
    MarkProcessing();
    _sceneData = Async::RunInBackground([source = std::move(source), packageName = _packageName, location = _location] {
        return ReadSceneData(source, packageName, location);
    });
}

std::string SceneLoad::SceneNameOf(const std::string& location) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole location is kept;
    // "a/b/Hall" gives "Hall".
    auto name = location.substr(location.rfind('/') + 1);
    if (name.ends_with(Zeltra::AssetBundle::SceneExtension))
        name.resize(name.size() - Zeltra::AssetBundle::SceneExtension.size());
    return name;
}

void SceneLoad::AllowActivation() {
    _activationHeld = false;
    if (_engineLoad.IsValid()) _engineLoad.SetAllowSceneActivation(true);
}

Zeltra::Scene SceneLoad::SceneObject() const { return _engineLoad.IsValid() ? _engineLoad.scene() : Zeltra::Scene(); }

bool SceneLoad::StartEngineLoad() {
    try {
        const auto data = _sceneData.Result();
        _engineLoad = Zeltra::SceneManager::LoadSceneFromDataAsync(SceneNameOf(_location), data, _mode, _location);
        _engineLoad.SetAllowSceneActivation(!_activationHeld);
        SetProgress(_engineLoad.progress());
        return true;
    } catch (const std::exception& error) {
        Fail(fmt::format("Package '{}': the scene '{}' could not be loaded: {}", _packageName, _location,
                         MessageOf(error)));
        return false;
    }
}

bool SceneLoad::AwaitsWork() const { return !_engineLoad.IsValid() && !_sceneData.IsCompleted(); }

bool SceneLoad::Advance() {
    if (!_engineLoad.IsValid()) {
        if (!_sceneData.IsCompleted()) return false;
        if (IsDone()) return true;
        if (!StartEngineLoad()) return true;
    }
    if (IsDone()) return true;
    if (!_engineLoad.isDone()) {
        SetProgress(std::max(Progress(), _engineLoad.progress()));
        return false;
    }
    if (const auto error = _engineLoad.error()) {
        Fail(
            fmt::format("Package '{}': the scene '{}' failed to build: {}", _packageName, _location, MessageOf(error)));
    } else {
        Succeed();
    }
    return true;
}

}  // namespace Kelvane::Packages::Internal
