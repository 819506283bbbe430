#pragma once
// The front end for scripts and CI: the loading screen's changes and the dialogs as plain lines on stdout, the
// start button pressed at once, the dialogs answered from a list (then OK).
//
//   version: v0.1.0.1.2
//   status: 正在初始化...
//   progress: 50%
//   dialog: 错误 | 初始化过程中发生异常: … | [OK] [Cancel]
//   answer: ok
//   game: entry point called
//   Canvas/Status: Higher than 5         (the game's scene: a label, "[caption]" for a button, "40%" for a slider)
//   press: Canvas/Guess
//
// Every text the boot screen's version, status and progress lines are given is reported, in order, even several
// within one frame. Once another scene than the boot scene is active, its widgets are reported the same way, one
// line per change seen at a frame.
// `presses` are the paths of buttons of the game's scene to press after the entry call, in order, each once it
// is clickable (a button that stays unclickable for 600 frames ends the run with status 3; a path at which the
// game's scene has no button at all ends it at once).
//
// The run ends with status 0 once the game's entry point has been called (without presses) or the presses are
// done, with the application's exit code
// when it quits by itself, and with status 3 after a line "headless: …" once more than `maxDialogs` dialogs
// have been shown (the start sequence retries without limit, so an unattended run needs a bound). When its
// output cannot be written (closed, a full disk, a reader gone) it says so once on `errors` and ends the run
// with status 4 rather than go on unseen.

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "App/DialogView.h"
#include "Platform/Zeltra/Objects/Handle.h"
#include "Platform/Zeltra/Engine/FrontEnd.h"
#include "Platform/Zeltra/Widgets/Text.h"

namespace Kelvane::App {

class HeadlessFrontEnd final : public Zeltra::FrontEnd {
public:
    static constexpr int GaveUpExitCode = 3;
    static constexpr int OutputFailedExitCode = 4;

    HeadlessFrontEnd(std::ostream& out, std::ostream& errors, std::vector<DialogButton> answers, int maxDialogs,
                     std::vector<std::string> presses = {});

    void ProcessInput() override;
    void Render() override;

private:
    void ReportScreen();
    void ReportBootTexts();
    void Watch(const std::string& label, const Zeltra::Handle<Zeltra::Text>& text);
    void ReportScene();
    void PressNext();
    void GiveUp(const std::string& why);
    void Report(const std::string& label, const std::string& text);
    void AnswerDialog(const DialogView& dialog);
    // Flushes the output; false (after reporting it and asking the application to quit) when it failed.
    bool Flush();

    std::ostream& _out;
    std::ostream& _errors;
    bool _outputFailed = false;
    std::vector<DialogButton> _answers;
    int _maxDialogs;
    int _dialogsAnswered = 0;
    bool _pressedStart = false;
    bool _gameStarted = false;
    std::vector<std::string> _presses;
    std::size_t _nextPress = 0;
    int _framesWaited = 0;
    std::map<std::string, std::string> _shown;
    // The boot screen's texts are reported from their change listeners, in the order they were set; the listeners
    // share the queue, so one outliving this front end writes to nothing that is gone.
    using TextChanges = std::vector<std::pair<std::string, std::string>>;
    std::shared_ptr<TextChanges> _bootTextChanges = std::make_shared<TextChanges>();
    std::vector<Zeltra::Handle<Zeltra::Text>> _watched;
};

}  // namespace Kelvane::App
