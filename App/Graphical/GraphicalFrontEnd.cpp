#include "App/Graphical/GraphicalFrontEnd.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "App/BootScene.h"
#include "App/SceneView.h"
#include "App/TextWrap.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App::Graphical {

namespace {

using Core::Bootstrap;

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string TextOf(const Zeltra::Handle<Zeltra::Text>& text) { return text ? text->text() : std::string(); }

std::wstring Wide(const std::string& utf8) {
    const auto text = TextWrap::FromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& text) { return TextWrap::ToUtf8(std::u32string(text.begin(), text.end())); }

DialogKeys::Keystroke KeystrokeOf(const SDL_KeyboardEvent& key) {
    using Key = DialogKeys::Key;
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    switch (key.keysym.sym) {
        case SDLK_LEFT:
        case SDLK_UP: return {Key::Previous};
        case SDLK_RIGHT:
        case SDLK_DOWN: return {Key::Next};
        case SDLK_TAB: return {shift ? Key::Previous : Key::Next};
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: return {Key::Press};
        case SDLK_q: return {Key::Quit};
        case SDLK_ESCAPE: return {Key::Escape};
        default: break;
    }
    if (key.keysym.sym >= SDLK_a && key.keysym.sym <= SDLK_z) {
        return {Key::Letter, static_cast<wchar_t>(key.keysym.sym)};
    }
    return {};
}

}  // namespace

GraphicalFrontEnd::GraphicalFrontEnd(const GraphicalScreen::Options& options) : _screen(options) {}

void GraphicalFrontEnd::ProcessInput() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) HandleEvent(event);
}

void GraphicalFrontEnd::Render() {
    _model = ReadScreen();
    _screen.Show(_model, _hovered ? &*_hovered : nullptr, _pressed ? &*_pressed : nullptr);
}

ScreenModel GraphicalFrontEnd::ReadScreen() {
    ScreenModel model;
    if (SceneView::ActiveSceneName() == BootScene::Name) {
        ReadBoot(model);
    } else {
        ReadScene(model);
    }
    ReadDialog(model);
    return model;
}

void GraphicalFrontEnd::ReadBoot(ScreenModel& model) {
    const auto boot = Bootstrap::Instance();
    if (!boot) return;
    model.kind = ScreenModel::Kind::Boot;
    model.version = TextOf(boot->versionText);
    model.status = TextOf(boot->updateStatusText);
    model.progress = TextOf(boot->downloadProgressText);
    const auto& bar = boot->downloadProgressBar;
    model.downloading = bar && bar->GetGameObject()->ActiveInHierarchy();
    if (model.downloading) {
        model.barValue = bar->value();
        const auto& progress = boot->lastDownloadProgress;
        _rate.Sample(SecondsNow(), progress.currentDownloadBytes, progress.totalDownloadBytes);
        model.rate = _rate.Text();
    } else {
        _rate.Reset();
    }
    const auto& start = boot->startButton;
    if (start && start->IsClickable()) {
        const auto caption = start->GetGameObject()->Find("Text");
        const auto text = caption ? caption->GetComponent<Zeltra::Text>() : Zeltra::Handle<Zeltra::Text>();
        model.startCaption = text ? text->text() : "Start";
    }
}

void GraphicalFrontEnd::ReadScene(ScreenModel& model) {
    model.kind = ScreenModel::Kind::Scene;
    _sceneButtons.clear();
    for (const auto& widget : SceneView::Widgets()) {
        model.items.push_back({widget.kind, widget.text, widget.value, widget.clickable});
        if (widget.kind == SceneWidget::Kind::Button && widget.clickable) _sceneButtons.push_back(widget.button);
    }
    if (!_sceneButtons.empty()) _sceneButton = std::min(_sceneButton, _sceneButtons.size() - 1);
    model.selectedItem = _sceneButton;
}

void GraphicalFrontEnd::ReadDialog(ScreenModel& model) {
    const auto shown = DialogView::Shown();
    if (shown.empty()) return;
    const auto& dialog = shown.back();
    _keys.Showing(dialog.Identity());
    ScreenModel::Dialog shownDialog;
    if (_keys.ConfirmingQuit()) {
        shownDialog.title = "Quit";
        shownDialog.content = "Quit the launcher?";
        for (const auto& caption : DialogKeys::ConfirmCaptions()) shownDialog.captions.push_back(Narrow(caption));
        shownDialog.asksToQuit = true;
    } else {
        shownDialog.title = dialog.Title();
        shownDialog.content = dialog.Content();
        for (const auto button : dialog.Buttons()) shownDialog.captions.push_back(dialog.Caption(button));
    }
    shownDialog.selected = _keys.Selected();
    model.dialog = std::move(shownDialog);
}

void GraphicalFrontEnd::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: Close(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) Close();
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) _hovered.reset();
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) _screen.GetWindow().KeepMinimumSize();
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: HandlePointer(event); break;
        case SDL_KEYDOWN: HandleKey(event.key); break;
        default: break;
    }
}

void GraphicalFrontEnd::HandlePointer(const SDL_Event& event) {
    int x = event.type == SDL_MOUSEMOTION ? event.motion.x : event.button.x;
    int y = event.type == SDL_MOUSEMOTION ? event.motion.y : event.button.y;
    _screen.GetWindow().ToPixels(x, y);
    const auto* under = Layout().ButtonAt(x, y);
    _hovered = under ? std::optional<ButtonId>(under->id) : std::nullopt;
    if (event.type == SDL_MOUSEMOTION || event.button.button != SDL_BUTTON_LEFT) return;
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        _pressed = _hovered;
        return;
    }
    // A click is a release inside the button the press began on.
    const auto pressed = std::exchange(_pressed, std::nullopt);
    if (pressed && _hovered && *pressed == *_hovered) Press(*pressed);
}

void GraphicalFrontEnd::Press(const ButtonId& id) {
    switch (id.kind) {
        case ButtonId::Kind::Start: {
            const auto boot = Bootstrap::Instance();
            if (boot && boot->startButton) boot->startButton->Click();
            break;
        }
        case ButtonId::Kind::Scene:
            if (id.index < _sceneButtons.size() && _sceneButtons[id.index]) _sceneButtons[id.index]->Click();
            break;
        case ButtonId::Kind::Dialog: {
            const auto shown = DialogView::Shown();
            if (shown.empty()) break;
            if (_keys.ConfirmingQuit()) {
                if (id.index == 0) {
                    Zeltra::Application::Quit(0);
                } else {
                    _keys.Handle(DialogKeys::Keystroke{DialogKeys::Key::Escape}, {});
                }
                break;
            }
            const auto buttons = shown.back().Buttons();
            if (id.index < buttons.size()) shown.back().Click(buttons[id.index]);
            break;
        }
    }
}

void GraphicalFrontEnd::Close() {
    if (DialogView::Shown().empty()) {
        Zeltra::Application::Quit(0);
    } else {
        _keys.AskQuit();
    }
}

void GraphicalFrontEnd::HandleKey(const SDL_KeyboardEvent& key) {
    const auto shown = DialogView::Shown();
    if (!shown.empty()) {
        HandleDialogKey(shown.back(), key);
        return;
    }
    if (SceneView::ActiveSceneName() != BootScene::Name) {
        HandleSceneKey(key);
        return;
    }
    const auto stroke = KeystrokeOf(key);
    if (stroke.key == DialogKeys::Key::Quit) {
        Zeltra::Application::Quit(0);
    } else if (stroke.key == DialogKeys::Key::Press || key.keysym.sym == SDLK_s) {
        Press({ButtonId::Kind::Start, 0});
    }
}

void GraphicalFrontEnd::HandleDialogKey(const DialogView& dialog, const SDL_KeyboardEvent& key) {
    const auto buttons = dialog.Buttons();
    const auto stroke = KeystrokeOf(key);
    if (stroke.key == DialogKeys::Key::Escape && !_keys.ConfirmingQuit()) {
        // Esc is the dialog's No button; a dialog without one stays.
        if (std::find(buttons.begin(), buttons.end(), DialogButton::No) != buttons.end())
            dialog.Click(DialogButton::No);
        return;
    }
    std::vector<std::wstring> captions;
    for (const auto button : buttons) captions.push_back(Wide(dialog.Caption(button)));
    const auto outcome = _keys.Handle(stroke, captions);
    if (outcome.action == DialogKeys::Action::Quit) {
        Zeltra::Application::Quit(0);
    } else if (outcome.action == DialogKeys::Action::Press && outcome.button < buttons.size()) {
        dialog.Click(buttons[outcome.button]);
    }
}

void GraphicalFrontEnd::HandleSceneKey(const SDL_KeyboardEvent& key) {
    const auto stroke = KeystrokeOf(key);
    const std::size_t count = _sceneButtons.size();
    if (stroke.key == DialogKeys::Key::Quit) {
        Zeltra::Application::Quit(0);
    } else if (count == 0) {
        return;
    } else if (stroke.key == DialogKeys::Key::Next) {
        _sceneButton = (std::min(_sceneButton, count - 1) + 1) % count;
    } else if (stroke.key == DialogKeys::Key::Previous) {
        _sceneButton = (std::min(_sceneButton, count - 1) + count - 1) % count;
    } else if (stroke.key == DialogKeys::Key::Press) {
        Press({ButtonId::Kind::Scene, std::min(_sceneButton, count - 1)});
    }
}

}  // namespace Kelvane::App::Graphical
