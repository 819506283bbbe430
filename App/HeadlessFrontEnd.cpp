#include "App/HeadlessFrontEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "App/BootScene.h"
#include "App/SceneView.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App {

using Core::Bootstrap;

namespace {

// Counted in PressNext calls that find the button not clickable, so time spent answering dialogs
// doesn't use it up.
constexpr int MaxFramesPerPress = 600;

std::string Shown(const SceneWidget& widget) {
    switch (widget.kind) {
        case SceneWidget::Kind::Button: return "[" + widget.text + "]" + (widget.clickable ? "" : " (disabled)");
        case SceneWidget::Kind::Slider: return fmt::format("{:.0f}%", widget.value * 100.0F);
        case SceneWidget::Kind::Label: break;
    }
    return widget.text;
}

}  // namespace

HeadlessFrontEnd::HeadlessFrontEnd(std::ostream& out, std::ostream& errors, std::vector<DialogButton> answers,
                                   int maxDialogs, std::vector<std::string> presses)
    : _out(out), _errors(errors), _answers(std::move(answers)), _maxDialogs(maxDialogs), _presses(std::move(presses)) {}

bool HeadlessFrontEnd::Flush() {
    // The first failure is latched, so the message and the quit request happen once however often
    // Flush is called.
    if (_outputFailed) return false;
    // Cleared so that a value left by some earlier call isn't reported as the cause; if it is
    // still 0 after the flush, the text falls back to "write error".
    errno = 0;
    _out.flush();
    if (_out) return true;
    // Saved at once, because writing to _errors may change errno.
    const int error = errno;
    _outputFailed = true;
    _errors << "kelvane-launcher: cannot write the headless report to stdout ("
            << (error != 0 ? std::strerror(error) : "write error") << "); stopping.\n";
    _errors.flush();
    Zeltra::Application::Quit(OutputFailedExitCode);
    return false;
}

void HeadlessFrontEnd::ProcessInput() {
    if (_outputFailed) return;
    // Reported before acting, so that text the click is about to replace still gets its line.
    ReportScreen();
    const auto boot = Bootstrap::Instance();
    if (!_pressedStart && boot && boot->startButton && boot->startButton->IsClickable()) {
        // Never reset, so start is pressed once per run even if the button becomes clickable
        // again.
        _pressedStart = true;
        _out << "press: start\n";
        if (!Flush()) return;
        boot->startButton->Click();
        return;
    }
    const auto shown = DialogView::Shown();
    if (!shown.empty()) {
        // Dialogs go ahead of the game's buttons, one per call, beginning with the oldest.
        AnswerDialog(shown.front());
        return;
    }
    if (_gameStarted) PressNext();
}

void HeadlessFrontEnd::PressNext() {
    if (_nextPress >= _presses.size() || Zeltra::Application::isQuitting()) return;
    const std::string& path = _presses[_nextPress];
    const auto button = SceneView::ClickableButton(path);
    if (!button) {
        // A path the scene has no button at (a misspelt one) is refused at once; a button not shown yet is waited for.
        const auto known = SceneView::ButtonPaths();
        if (std::find(known.begin(), known.end(), path) == known.end()) {
            GiveUp(fmt::format("the game's scene has no button '{}' (its buttons: {})", path,
                               known.empty() ? "none" : fmt::format("{}", fmt::join(known, ", "))));
            return;
        }
        if (++_framesWaited > MaxFramesPerPress) {
            GiveUp(fmt::format("the button '{}' did not become clickable within {} frames", path, MaxFramesPerPress));
        }
        return;
    }
    _framesWaited = 0;
    ++_nextPress;
    _out << "press: " << path << "\n";
    if (Flush()) button->Click();
}

void HeadlessFrontEnd::GiveUp(const std::string& why) {
    _out << "headless: " << why << "; giving up\n";
    if (Flush()) Zeltra::Application::Quit(GaveUpExitCode);
}

void HeadlessFrontEnd::Render() {
    if (_outputFailed) return;
    ReportScreen();
    if (Zeltra::Application::isQuitting()) {
        Flush();
        // Returning here keeps the Quit(0) below from following an exit that was already
        // requested, perhaps with another code.
        return;
    }
    if (!_gameStarted && Bootstrap::HasStartedGame()) {
        _gameStarted = true;
        _out << "game: entry point called\n";
    }
    // Without presses the run ends at the entry call; with them, once the last one has been answered.
    if (Flush() && _gameStarted && _nextPress >= _presses.size()) Zeltra::Application::Quit(0);
}

void HeadlessFrontEnd::ReportScreen() {
    ReportBootTexts();
    if (SceneView::ActiveSceneName() != BootScene::Name) ReportScene();
}

void HeadlessFrontEnd::ReportBootTexts() {
    if (const auto boot = Bootstrap::Instance()) {
        Watch("version", boot->versionText);
        Watch("status", boot->updateStatusText);
        Watch("progress", boot->downloadProgressText);
    }
    TextChanges changes;
    changes.swap(*_bootTextChanges);
    for (const auto& [label, text] : changes) Report(label, text);
}

// A text seen for the first time: its present text, then each one it is given.
void HeadlessFrontEnd::Watch(const std::string& label, const Zeltra::Handle<Zeltra::Text>& text) {
    if (!text || std::find(_watched.begin(), _watched.end(), text) != _watched.end()) return;
    _watched.push_back(text);
    _bootTextChanges->emplace_back(label, text->text());
    text->SetChangeListener(
        [changes = _bootTextChanges, label](const std::string& shown) { changes->emplace_back(label, shown); });
}

void HeadlessFrontEnd::ReportScene() {
    for (const auto& widget : SceneView::Widgets()) Report(widget.path, Shown(widget));
}

void HeadlessFrontEnd::Report(const std::string& label, const std::string& text) {
    // A label seen for the first time starts as an empty string, so a widget that is empty at
    // first prints nothing, while a later change back to empty does print a line.
    auto& last = _shown[label];
    if (text == last) return;
    last = text;
    _out << label << ": " << text << "\n";
}

void HeadlessFrontEnd::AnswerDialog(const DialogView& dialog) {
    _out << "dialog: " << dialog.Line() << "\n";
    // With a limit of 2, two dialogs are answered and the third is printed but ends the run.
    if (_dialogsAnswered >= _maxDialogs) {
        _out << "headless: " << _maxDialogs << " dialogs answered and the launcher still asks; giving up "
             << "(raise --max-dialogs to allow more)\n";
        if (Flush()) Zeltra::Application::Quit(GaveUpExitCode);
        return;
    }
    // Takes this dialog's position in the answer list and counts it in one step; past the end of
    // the list the answer is OK.
    const auto index = static_cast<std::size_t>(_dialogsAnswered++);
    DialogButton wanted = index < _answers.size() ? _answers[index] : DialogButton::Ok;
    const auto buttons = dialog.Buttons();
    // A dialog without the wanted button is answered with the one it has.
    if (!buttons.empty() && std::find(buttons.begin(), buttons.end(), wanted) == buttons.end()) {
        wanted = buttons.front();
    }
    _out << "answer: " << (wanted == DialogButton::Ok ? "ok" : "no") << "\n";
    // A dialog still on screen at the next ProcessInput is answered again and counts again towards
    // the limit.
    if (Flush()) dialog.Click(wanted);
}

}  // namespace Kelvane::App
