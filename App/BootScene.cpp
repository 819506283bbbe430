/*
 * Registers a builder under the name Boot that creates the canvas widgets, then a Bootstrap
 * component holding handles to them, then the CDN configuration component. Register itself only
 * hands the callback to the scene manager; the objects are made when that callback runs. The
 * widget fields are assigned before configure is called, so configure receives a Bootstrap that is
 * already wired.
 */
#include "App/BootScene.h"

#include "Assets/Scripts/BootstrapZeltraCDNConfig.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Scenes/Scene.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App {

namespace {

// Returns the handle of the new component rather than of its object; the start button's caption
// below reaches the object again through GetGameObject.
template <typename T>
Zeltra::Handle<T> AddWidget(const Zeltra::Handle<Zeltra::GameObject>& parent, const char* name) {
    return Zeltra::GameObject::Create(name, parent)->AddComponent<T>();
}

}  // namespace

void BootScene::Register(std::function<void(Core::Bootstrap&)> configure) {
    Zeltra::SceneManager::RegisterScene(Name, [configure = std::move(configure)](Zeltra::Scene& scene) {
        const auto canvas = scene.CreateGameObject("Canvas");
        const auto versionText = AddWidget<Zeltra::Text>(canvas, "Version");
        const auto statusText = AddWidget<Zeltra::Text>(canvas, "Status");
        const auto progressText = AddWidget<Zeltra::Text>(canvas, "Progress");
        const auto progressBar = AddWidget<Zeltra::Slider>(canvas, "ProgressBar");
        const auto startButton = AddWidget<Zeltra::Button>(canvas, "Start");
        Zeltra::GameObject::Create("Text", startButton->GetGameObject())->AddComponent<Zeltra::Text>("开始游戏");

        const auto bootstrap = scene.CreateGameObject("Bootstrap")->AddComponent<Core::Bootstrap>();
        bootstrap->versionText = versionText;
        bootstrap->updateStatusText = statusText;
        bootstrap->downloadProgressText = progressText;
        bootstrap->downloadProgressBar = progressBar;
        bootstrap->startButton = startButton;
        // Register's default argument is an empty std::function, and calling one throws
        // std::bad_function_call.
        if (configure) configure(*bootstrap);
        scene.CreateGameObject("ZeltraCDNConfig")->AddComponent<BootstrapZeltraCDNConfig>();
    });
}

}  // namespace Kelvane::App
