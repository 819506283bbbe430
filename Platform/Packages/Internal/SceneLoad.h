#pragma once
// A scene load of a package: the scene data is read out of its bundle on the executor, then built by the
// engine's asynchronous scene load with activation held back as asked. Progress: 0 while the data is read, then
// the engine's progress (0.9 once all but the activation is done, which is as soon as the engine has parsed the
// data), 1 when active.

#include <string>

#include "Platform/Async/Task.h"
#include "Platform/Packages/Internal/BundleAccess.h"
#include "Platform/Packages/Internal/PackageJob.h"
#include "Platform/Packages/SceneHandle.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"

namespace Kelvane::Packages::Internal {

class SceneLoad final : public SceneHandle, public PackageJob {
public:
    SceneLoad(std::string packageName, std::string location, Zeltra::LoadSceneMode mode, bool activationHeld,
              BundleSource source);

    void AllowActivation() override;
    Zeltra::Scene SceneObject() const override;

    bool Advance() override;
    bool AwaitsWork() const override;
    void Cancel(const std::string& reason) override { Fail(reason); }

    // The engine's name of a scene at a location: its file name without the scene extension.
    static std::string SceneNameOf(const std::string& location);

private:
    bool StartEngineLoad();

    std::string _packageName;
    std::string _location;
    Zeltra::LoadSceneMode _mode;
    bool _activationHeld;
    Async::Task<std::string> _sceneData;
    Zeltra::AsyncOperation _engineLoad;
};

}  // namespace Kelvane::Packages::Internal
