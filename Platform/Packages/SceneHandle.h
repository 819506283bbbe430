#pragma once
// A scene load of a package. With activation held back, Progress() climbs to 0.9 once everything but the
// activation is done and stays there until AllowActivation; the scene then activates and the operation
// succeeds. Status() and Error() give the outcome (an unknown location fails with the location named).

#include "Platform/Packages/PackageOperation.h"
#include "Platform/Zeltra/Scenes/Scene.h"

namespace Kelvane::Packages {

class SceneHandle : public AsyncOperation {
public:
    // Releases the hold; harmless when nothing is held.
    virtual void AllowActivation() = 0;
    // The activated scene; invalid before activation and after a failure.
    virtual Zeltra::Scene SceneObject() const = 0;
};

}  // namespace Kelvane::Packages
