#include "App/SceneView.h"

#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "Platform/Zeltra/Widgets/Text.h"

namespace Kelvane::App {

namespace {

std::string CaptionOf(const Zeltra::Handle<Zeltra::GameObject>& object) {
    if (const auto caption = object->Find("Text")) {
        if (const auto text = caption->GetComponent<Zeltra::Text>()) return text->text();
    }
    return object->name();
}

// An inactive object ends the walk for its whole subtree, and so does a button. An object with
// both a text and a slider gives two entries, the label first.
void Collect(const Zeltra::Handle<Zeltra::GameObject>& object, const std::string& path,
             std::vector<SceneWidget>& widgets) {
    if (!object->ActiveInHierarchy()) return;
    if (const auto button = object->GetComponent<Zeltra::Button>()) {
        widgets.push_back({SceneWidget::Kind::Button, path, CaptionOf(object), 0, button->IsClickable(), button});
        return;  // its caption is shown with it
    }
    if (const auto text = object->GetComponent<Zeltra::Text>()) {
        widgets.push_back({SceneWidget::Kind::Label, path, text->text(), 0, false, {}});
    }
    if (const auto slider = object->GetComponent<Zeltra::Slider>()) {
        widgets.push_back({SceneWidget::Kind::Slider, path, {}, slider->value(), false, {}});
    }
    // A child Status of the root Canvas gets the path "Canvas/Status". Siblings with equal names
    // get equal paths.
    for (const auto& child : object->Children()) Collect(child, path + "/" + child->name(), widgets);
}

void CollectButtons(const Zeltra::Handle<Zeltra::GameObject>& object, const std::string& path,
                    std::vector<std::string>& paths) {
    if (object->GetComponent<Zeltra::Button>()) paths.push_back(path);
    for (const auto& child : object->Children()) CollectButtons(child, path + "/" + child->name(), paths);
}

}  // namespace

std::string SceneView::ActiveSceneName() { return Zeltra::SceneManager::GetActiveScene().name(); }

std::vector<SceneWidget> SceneView::Widgets() {
    std::vector<SceneWidget> widgets;
    const auto scene = Zeltra::SceneManager::GetActiveScene();
    if (!scene.IsValid() || !scene.isLoaded()) return widgets;
    for (const auto& root : scene.GetRootGameObjects()) Collect(root, root->name(), widgets);
    return widgets;
}

std::vector<std::string> SceneView::ButtonPaths() {
    std::vector<std::string> paths;
    const auto scene = Zeltra::SceneManager::GetActiveScene();
    if (!scene.IsValid() || !scene.isLoaded()) return paths;
    for (const auto& root : scene.GetRootGameObjects()) CollectButtons(root, root->name(), paths);
    return paths;
}

Zeltra::Handle<Zeltra::Button> SceneView::ClickableButton(const std::string& path) {
    const auto scene = Zeltra::SceneManager::GetActiveScene();
    if (!scene.IsValid() || !scene.isLoaded()) return {};
    const auto object = scene.Find(path);
    if (!object) return {};
    auto button = object->GetComponent<Zeltra::Button>();
    return button && button->IsClickable() ? button : Zeltra::Handle<Zeltra::Button>{};
}

}  // namespace Kelvane::App
