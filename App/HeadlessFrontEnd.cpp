#include "App/HeadlessFrontEnd.h"

#include <algorithm>

#include "Platform/Zeltra/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App {

using Core::Bootstrap;

HeadlessFrontEnd::HeadlessFrontEnd(std::ostream& out, std::vector<DialogButton> answers, int maxDialogs)
    : _out(out), _answers(std::move(answers)), _maxDialogs(maxDialogs) {}

void HeadlessFrontEnd::ProcessInput() {
    ReportScreen();
    const auto boot = Bootstrap::Instance();
    if (!_pressedStart && boot && boot->startButton && boot->startButton->IsClickable()) {
        _pressedStart = true;
        _out << "press: start\n";
        boot->startButton->Click();
        return;
    }
    const auto shown = DialogView::Shown();
    if (!shown.empty()) AnswerDialog(shown.front());
}

void HeadlessFrontEnd::Render() {
    ReportScreen();
    if (Bootstrap::HasStartedGame() && !Zeltra::Application::isQuitting()) {
        _out << "game: entry point called\n";
        Zeltra::Application::Quit(0);
    }
    _out.flush();
}

void HeadlessFrontEnd::ReportScreen() {
    const auto boot = Bootstrap::Instance();
    if (!boot) return;
    const auto report = [&](const char* label, const Zeltra::Handle<Zeltra::Text>& text) {
        if (text) Report(label, text->text());
    };
    report("version", boot->versionText);
    report("status", boot->updateStatusText);
    report("progress", boot->downloadProgressText);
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
        _out.flush();
        Zeltra::Application::Quit(GaveUpExitCode);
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
    _out.flush();
    dialog.Click(wanted);
}

}  // namespace Kelvane::App
