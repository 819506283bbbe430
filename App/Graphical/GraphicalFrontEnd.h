#pragma once
// The window players see (SDL2): the loading screen over the built-in background with the logo, the version,
// status and progress lines, the bar with the download's speed and time left, the start button; the game's scene
// drawn from its widgets; dialogs centred over the dimmed screen. The pointer presses a button on release inside
// it (hover and press are shown); Tab and the arrows choose a button, Enter or Space presses it, Esc answers a
// dialog's No button where it has one, q quits. Closing the window is q: while a dialog is shown it asks first
// (DialogKeys), with Yes and No.

#include <optional>
#include <string>
#include <vector>

#include "App/DialogKeys.h"
#include "App/DialogView.h"
#include "App/DownloadRate.h"
#include "App/Graphical/GraphicalScreen.h"
#include "App/Graphical/ScreenModel.h"
#include "Platform/Zeltra/Engine/FrontEnd.h"
#include "Platform/Zeltra/Widgets/Button.h"

namespace Kelvane::App::Graphical {

class GraphicalFrontEnd final : public Zeltra::FrontEnd {
public:
    // Opens the window; raises InvalidOperationException when it cannot, FileNotFoundException without a font.
    explicit GraphicalFrontEnd(const GraphicalScreen::Options& options);

    void ProcessInput() override;
    void Render() override;

    // What was drawn last, and where (tests point at its buttons).
    const ScreenModel& Model() const noexcept { return _model; }
    const ScreenLayout& Layout() const noexcept { return _screen.Layout(); }
    GraphicalScreen& Screen() noexcept { return _screen; }

private:
    ScreenModel ReadScreen();
    void ReadBoot(ScreenModel& model);
    void ReadScene(ScreenModel& model);
    void ReadDialog(ScreenModel& model);
    void HandleEvent(const SDL_Event& event);
    void HandlePointer(const SDL_Event& event);
    void HandleKey(const SDL_KeyboardEvent& key);
    void HandleDialogKey(const DialogView& dialog, const SDL_KeyboardEvent& key);
    void HandleSceneKey(const SDL_KeyboardEvent& key);
    void Press(const ButtonId& id);
    void Close();

    GraphicalScreen _screen;
    ScreenModel _model;
    DialogKeys _keys;
    DownloadRate _rate;
    std::size_t _sceneButton = 0;
    std::vector<Zeltra::Handle<Zeltra::Button>> _sceneButtons;  // the clickable ones, as last drawn
    std::optional<ButtonId> _hovered;
    std::optional<ButtonId> _pressed;
};

}  // namespace Kelvane::App::Graphical
