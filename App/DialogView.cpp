#include "App/DialogView.h"

#include <cstdint>

#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Widgets/Text.h"

namespace Kelvane::App {

namespace {
// Paths are relative to the dialog's root and have to match the object names in it.
const char* PathOf(DialogButton button) { return button == DialogButton::Ok ? "Buttons/Ok" : "Buttons/No"; }
const char* CaptionPathOf(DialogButton button) {
    return button == DialogButton::Ok ? "Buttons/Ok/Text" : "Buttons/No/Text";
}
}  // namespace

std::vector<DialogView> DialogView::Shown() {
    std::vector<DialogView> shown;
    for (const auto& root : Zeltra::SceneManager::DontDestroyOnLoadScene().GetRootGameObjects()) {
        if (root && root->name() == "MessageBox" && root->ActiveInHierarchy()) shown.emplace_back(root);
    }
    return shown;
}

std::string DialogView::Label(const char* path) const {
    const auto object = _root ? _root->Find(path) : Zeltra::Handle<Zeltra::GameObject>();
    const auto text = object ? object->GetComponent<Zeltra::Text>() : Zeltra::Handle<Zeltra::Text>();
    return text ? text->text() : std::string();
}

std::string DialogView::Title() const { return Label("Title"); }

std::string DialogView::Content() const { return Label("Content/Text"); }

std::vector<DialogButton> DialogView::Buttons() const {
    std::vector<DialogButton> buttons;
    // This order puts OK first, and the headless front end relies on it when it falls back to the
    // first button.
    for (const auto button : {DialogButton::Ok, DialogButton::No}) {
        const auto object = _root ? _root->Find(PathOf(button)) : Zeltra::Handle<Zeltra::GameObject>();
        if (object && object->ActiveInHierarchy()) buttons.push_back(button);
    }
    return buttons;
}

std::string DialogView::Caption(DialogButton button) const { return Label(CaptionPathOf(button)); }

std::string DialogView::Line() const {
    // One line whatever the content holds: its line breaks become " / ".
    std::string content;
    for (const char c : Content()) content += c == '\n' ? std::string(" / ") : std::string(1, c);
    std::string line = Title() + " | " + content + " |";
    for (const auto button : Buttons()) line += " [" + Caption(button) + "]";
    return line;
}

std::string DialogView::Identity() const {
    return std::to_string(reinterpret_cast<std::uintptr_t>(_root.Get())) + Line();
}

bool DialogView::Click(DialogButton button) const {
    const auto object = _root ? _root->Find(PathOf(button)) : Zeltra::Handle<Zeltra::GameObject>();
    const auto widget = object ? object->GetComponent<Zeltra::Button>() : Zeltra::Handle<Zeltra::Button>();
    // Whether the click counts is decided by the widget, and its answer is passed on.
    return widget && widget->Click();
}

}  // namespace Kelvane::App
