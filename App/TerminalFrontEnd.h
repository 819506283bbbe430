#pragma once
// The terminal front end (ncursesw): the loading screen — version line, status line, progress text and bar,
// the start button — and modal dialogs with their title, content and buttons. Keys: arrows/Tab choose a
// button, Enter presses it, a button's first letter presses that button; q quits (while a dialog is shown, q or
// Esc asks first: DialogKeys). Chinese text is laid out by display width; the dialog fits any terminal size
// with its buttons shown (DialogLayout). The terminal is restored on exit, on errors and on signals
// (TerminalSignals). While downloading, the speed and time left show beside the percentage (DownloadRate).
// Any other active scene (the game's) is drawn from its widgets (SceneView): labels and sliders one a line, its
// clickable buttons in a row; arrows/Tab choose a button, Enter presses it, q quits.

#include <cstddef>
#include <string>
#include <vector>

#include "App/DialogKeys.h"
#include "App/DialogLayout.h"
#include "App/DialogView.h"
#include "App/DownloadRate.h"
#include "Platform/Zeltra/Engine/FrontEnd.h"

namespace Kelvane::App {

class TerminalFrontEnd final : public Zeltra::FrontEnd {
public:
    // Takes over the terminal; raises InvalidOperationException when it cannot.
    TerminalFrontEnd();
    // Gives the terminal back.
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    void ProcessInput() override;
    void Render() override;

private:
    void HandleKey(int key);
    void HandleDialogKey(const DialogView& dialog, int key);
    void HandleSceneKey(int key);
    void DrawScreen(int rows, int columns);
    void DrawScene(int rows, int columns);
    std::wstring ProgressLine(const std::wstring& percentage);
    void DrawDialog(const DialogView& dialog, int rows, int columns);
    void DrawBox(const DialogLayout& layout);
    static std::vector<std::wstring> Captions(const DialogView& dialog);

    DialogKeys _keys;  // the chosen button of the shown dialog, the quit question
    DownloadRate _rate;
    std::size_t _sceneButton = 0;  // the chosen button of the game's scene, among its clickable ones
};

}  // namespace Kelvane::App
