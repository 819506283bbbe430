#include "App/HeadlessFrontEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "App/BootScene.h"
#include "App/SceneView.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App {

using Core::Bootstrap;

namespace {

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
    if (_outputFailed) return false;
    errno = 0;
    _out.flush();
    if (_out) return true;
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
    ReportScreen();
    const auto boot = Bootstrap::Instance();
    if (!_pressedStart && boot && boot->startButton && boot->startButton->IsClickable()) {
        _pressedStart = true;
        _out << "press: start\n";
        if (!Flush()) return;
        boot->startButton->Click();
        return;
    }
    const auto shown = DialogView::Shown();
    if (!shown.empty()) {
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
    if (SceneView::ActiveSceneName() != BootScene::Name) {
        ReportScene();
        return;
    }
    const auto boot = Bootstrap::Instance();
    if (!boot) return;
    const auto report = [&](const char* label, const Zeltra::Handle<Zeltra::Text>& text) {
        if (text) Report(label, text->text());
    };
    report("version", boot->versionText);
    report("status", boot->updateStatusText);
    report("progress", boot->downloadProgressText);
}

void HeadlessFrontEnd::ReportScene() {
    for (const auto& widget : SceneView::Widgets()) Report(widget.path, Shown(widget));
}

void HeadlessFrontEnd::Report(const std::string& label, const std::string& text) {
    auto& last = _shown[label];
    if (text == last) return;
    last = text;
    _out << label << ": " << text << "\n";
}

void HeadlessFrontEnd::AnswerDialog(const DialogView& dialog) {
    _out << "dialog: " << dialog.Line() << "\n";
    if (_dialogsAnswered >= _maxDialogs) {
        _out << "headless: " << _maxDialogs << " dialogs answered and the launcher still asks; giving up "
             << "(raise --max-dialogs to allow more)\n";
        if (Flush()) Zeltra::Application::Quit(GaveUpExitCode);
        return;
    }
    const auto index = static_cast<std::size_t>(_dialogsAnswered++);
    DialogButton wanted = index < _answers.size() ? _answers[index] : DialogButton::Ok;
    const auto buttons = dialog.Buttons();
    // A dialog without the wanted button is answered with the one it has.
    if (!buttons.empty() && std::find(buttons.begin(), buttons.end(), wanted) == buttons.end()) {
        wanted = buttons.front();
    }
    _out << "answer: " << (wanted == DialogButton::Ok ? "ok" : "no") << "\n";
    if (Flush()) dialog.Click(wanted);
}

}  // namespace Kelvane::App
