#pragma once
// A held-back scene load of a package, driven by the engine's frame loop like the package manager's own: each
// frame it takes the next scripted progress (or fails at a scripted frame); once the hold is released it loads
// the engine scene in the requested mode at the next frame and succeeds, unless scripted to fail there.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Scheduler.h"
#include "Platform/Packages/SceneHandle.h"
#include "Platform/Zeltra/Engine/Engine.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"

namespace BootTest {

struct SceneScript {
    float initialProgress = 0.0F;
    std::vector<float> progressPerFrame;         // one value per frame before the load is ready
    std::optional<std::string> failBeforeReady;  // fails once progressPerFrame has run out
    std::optional<std::string> failOnActivation;
};

class FakeSceneHandle final : public Kelvane::Packages::SceneHandle {
public:
    FakeSceneHandle(std::string sceneName, Zeltra::LoadSceneMode mode, SceneScript script,
                    std::vector<std::string>& events)
        : _sceneName(std::move(sceneName)),
          _mode(mode),
          _script(std::move(script)),
          _events(events),
          _pending(_script.progressPerFrame.begin(), _script.progressPerFrame.end()) {
        MarkProcessing();
        SetProgress(_script.initialProgress);
    }
    ~FakeSceneHandle() override { Zeltra::Engine::RemoveUpdater(_updater); }

    // Registers the per-frame advance; call once the handle is owned by a shared_ptr.
    static std::shared_ptr<FakeSceneHandle> Start(std::string sceneName, Zeltra::LoadSceneMode mode, SceneScript script,
                                                  std::vector<std::string>& events) {
        auto handle = std::make_shared<FakeSceneHandle>(std::move(sceneName), mode, std::move(script), events);
        std::weak_ptr<FakeSceneHandle> weak = handle;
        handle->_updater = Zeltra::Engine::AddUpdater([weak] {
            if (const auto self = weak.lock()) self->Advance();
        });
        return handle;
    }

    void AllowActivation() override {
        _events.push_back("AllowActivation @" + std::to_string(Kelvane::Async::Scheduler::Main().FrameCount()));
        _allowed = true;
    }
    Zeltra::Scene SceneObject() const override { return _scene; }

private:
    void Advance() {
        if (IsDone()) return;
        if (_allowed) {
            if (_script.failOnActivation) return Fail(*_script.failOnActivation);
            _scene = Zeltra::SceneManager::LoadScene(_sceneName, _mode);
            return Succeed();
        }
        if (!_pending.empty()) {
            SetProgress(_pending.front());
            _pending.pop_front();
        } else if (_script.failBeforeReady) {
            Fail(*_script.failBeforeReady);
        }
    }

    std::string _sceneName;
    Zeltra::LoadSceneMode _mode;
    SceneScript _script;
    std::vector<std::string>& _events;
    std::deque<float> _pending;
    bool _allowed = false;
    Zeltra::Scene _scene;
    Zeltra::Engine::UpdaterId _updater = 0;
};

}  // namespace BootTest
