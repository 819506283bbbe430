#include "App/HeadlessFrontEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Zeltra/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App {

using Core::Bootstrap;

HeadlessFrontEnd::HeadlessFrontEnd(std::ostream& out, std::ostream& errors, std::vector<DialogButton> answers,
                                   int maxDialogs)
    : _out(out), _errors(errors), _answers(std::move(answers)), _maxDialogs(maxDialogs) {}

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
    if (!shown.empty()) AnswerDialog(shown.front());
}

void HeadlessFrontEnd::Render() {
    if (_outputFailed) return;
    ReportScreen();
    if (Bootstrap::HasStartedGame() && !Zeltra::Application::isQuitting()) {
        _out << "game: entry point called\n";
        if (Flush()) Zeltra::Application::Quit(0);
        return;
    }
    Flush();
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
