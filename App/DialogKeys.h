#pragma once
// What a key does while a dialog is shown: arrows and Tab choose a button, Enter or Space presses it, a button's
// first letter presses that button. q or Esc asks whether to quit the launcher, in a confirmation with the
// buttons Yes and No (the same keys; q again or y confirms, Esc or n goes back to the dialog). Keys come as
// keystrokes, so every front end translates its own: FromCurses for the terminal.

#include <cstddef>
#include <string>
#include <vector>

namespace Kelvane::App {

class DialogKeys {
public:
    enum class Action { None, Press, Quit };
    enum class Key { None, Previous, Next, Press, Quit, Escape, Letter };
    struct Keystroke {
        Key key = Key::None;
        wchar_t letter = 0;  // for Letter
    };
    struct Outcome {
        Action action = Action::None;
        std::size_t button = 0;  // for Press: the index into the dialog's buttons
    };

    static constexpr int Escape = 27;
    static const std::vector<std::wstring>& ConfirmCaptions();  // "Yes", "No"

    // A curses key code: arrows and Tab/Shift-Tab move, Enter and Space press, q quits, Esc, letters.
    static Keystroke FromCurses(int key);

    // A key pressed while a dialog with these button captions is shown.
    Outcome Handle(Keystroke keystroke, const std::vector<std::wstring>& captions);
    Outcome Handle(int cursesKey, const std::vector<std::wstring>& captions) {
        return Handle(FromCurses(cursesKey), captions);
    }
    // The question whether to quit, as q asks it (the window closed while a dialog is shown).
    void AskQuit();
    // A different dialog is shown: the choice starts at its first button, a pending confirmation is dropped.
    void Reset();
    // The dialog shown now (DialogView::Identity): Reset when it is another one than before.
    void Showing(const std::string& identity);

    bool ConfirmingQuit() const noexcept { return _confirming; }
    // The chosen button of what is shown (the confirmation while ConfirmingQuit()).
    std::size_t Selected() const noexcept { return _confirming ? _confirmChoice : _choice; }

private:
    std::size_t _choice = 0;
    std::size_t _confirmChoice = 0;
    bool _confirming = false;
    std::string _shown;
};

}  // namespace Kelvane::App
