/*
 * Translates curses key codes into dialog outcomes, keeping the selected button and a pending quit
 * confirmation as state. Handle sends a key to the confirmation while one is open and otherwise to
 * the dialog's buttons; both go through Choose, which moves the selection or reports a press. Call
 * Reset when another dialog appears, or the old selection carries over.
 */
#include "App/DialogKeys.h"

#include <curses.h>

#include <algorithm>
#include <cwctype>
#include <optional>

namespace Kelvane::App {

namespace {

bool IsEnter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER || key == ' '; }

// The button whose caption starts with the letter `key`.
std::optional<std::size_t> ByFirstLetter(int key, const std::vector<std::wstring>& captions) {
    // Curses codes such as KEY_LEFT lie above the ASCII range and must not be taken for
    // characters. If two captions share a letter, the first one wins.
    if (key <= 0 || key >= 128 || !std::iswalpha(static_cast<wint_t>(key))) return std::nullopt;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const auto& caption = captions[i];
        if (!caption.empty() &&
            std::towlower(static_cast<wint_t>(caption.front())) == std::towlower(static_cast<wint_t>(key))) {
            return i;
        }
    }
    return std::nullopt;
}

// Arrows, Tab, Enter and first letters over a row of buttons; the pressed button, if any.
std::optional<std::size_t> Choose(int key, const std::vector<std::wstring>& captions, std::size_t& choice) {
    if (captions.empty()) return std::nullopt;
    // The list may be shorter than at the previous key: choice 2 with two captions becomes 1.
    choice = std::min(choice, captions.size() - 1);
    if (key == KEY_LEFT || key == KEY_UP || key == KEY_BTAB) {
        // Adding the size first keeps the unsigned index from wrapping below zero: from 0 of 3 it
        // gives (0 + 3 - 1) % 3 = 2.
        choice = (choice + captions.size() - 1) % captions.size();
    } else if (key == KEY_RIGHT || key == KEY_DOWN || key == '\t') {
        choice = (choice + 1) % captions.size();
    } else if (IsEnter(key)) {
        return choice;
    } else {
        return ByFirstLetter(key, captions);
    }
    return std::nullopt;
}

}  // namespace

const std::vector<std::wstring>& DialogKeys::ConfirmCaptions() {
    static const std::vector<std::wstring> captions{L"Yes", L"No"};
    return captions;
}

DialogKeys::Outcome DialogKeys::Handle(int key, const std::vector<std::wstring>& captions) {
    if (_confirming) {
        // y and n need no case of their own, since Choose finds them as first letters of Yes and
        // No.
        if (key == 'q' || key == 'Q') return {Action::Quit};
        if (key == Escape) {
            _confirming = false;
            return {};
        }
        const auto pressed = Choose(key, ConfirmCaptions(), _confirmChoice);
        if (!pressed) return {};
        _confirming = false;
        return *pressed == 0 ? Outcome{Action::Quit} : Outcome{};
    }
    // Tested before the captions, so q opens the confirmation even when a caption starts with Q.
    if (key == 'q' || key == 'Q' || key == Escape) {
        _confirming = true;
        _confirmChoice = 0;
        return {};
    }
    const auto pressed = Choose(key, captions, _choice);
    if (!pressed) return {};
    return {Action::Press, *pressed};
}

void DialogKeys::Reset() {
    _choice = 0;
    _confirming = false;
}

}  // namespace Kelvane::App
