#include "App/DialogKeys.h"

#include <curses.h>

#include <algorithm>
#include <cwctype>
#include <optional>

namespace Kelvane::App {

namespace {

// The button whose caption starts with `letter`.
std::optional<std::size_t> ByFirstLetter(wchar_t letter, const std::vector<std::wstring>& captions) {
    if (letter <= 0 || letter >= 128 || !std::iswalpha(static_cast<wint_t>(letter))) return std::nullopt;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const auto& caption = captions[i];
        if (!caption.empty() &&
            std::towlower(static_cast<wint_t>(caption.front())) == std::towlower(static_cast<wint_t>(letter))) {
            return i;
        }
    }
    return std::nullopt;
}

// Moves, presses and first letters over a row of buttons; the pressed button, if any.
std::optional<std::size_t> Choose(DialogKeys::Keystroke keystroke, const std::vector<std::wstring>& captions,
                                  std::size_t& choice) {
    using Key = DialogKeys::Key;
    if (captions.empty()) return std::nullopt;
    choice = std::min(choice, captions.size() - 1);
    switch (keystroke.key) {
        case Key::Previous: choice = (choice + captions.size() - 1) % captions.size(); break;
        case Key::Next: choice = (choice + 1) % captions.size(); break;
        case Key::Press: return choice;
        case Key::Letter: return ByFirstLetter(keystroke.letter, captions);
        case Key::None:
        case Key::Quit:
        case Key::Escape: break;
    }
    return std::nullopt;
}

}  // namespace

const std::vector<std::wstring>& DialogKeys::ConfirmCaptions() {
    static const std::vector<std::wstring> captions{L"Yes", L"No"};
    return captions;
}

DialogKeys::Keystroke DialogKeys::FromCurses(int key) {
    if (key == KEY_LEFT || key == KEY_UP || key == KEY_BTAB) return {Key::Previous};
    if (key == KEY_RIGHT || key == KEY_DOWN || key == '\t') return {Key::Next};
    if (key == '\n' || key == '\r' || key == KEY_ENTER || key == ' ') return {Key::Press};
    if (key == 'q' || key == 'Q') return {Key::Quit};
    if (key == Escape) return {Key::Escape};
    if (key > 0 && key < 128) return {Key::Letter, static_cast<wchar_t>(key)};
    return {};
}

DialogKeys::Outcome DialogKeys::Handle(Keystroke keystroke, const std::vector<std::wstring>& captions) {
    if (_confirming) {
        if (keystroke.key == Key::Quit) return {Action::Quit};
        if (keystroke.key == Key::Escape) {
            _confirming = false;
            return {};
        }
        const auto pressed = Choose(keystroke, ConfirmCaptions(), _confirmChoice);
        if (!pressed) return {};
        _confirming = false;
        return *pressed == 0 ? Outcome{Action::Quit} : Outcome{};
    }
    if (keystroke.key == Key::Quit || keystroke.key == Key::Escape) {
        AskQuit();
        return {};
    }
    const auto pressed = Choose(keystroke, captions, _choice);
    if (!pressed) return {};
    return {Action::Press, *pressed};
}

void DialogKeys::AskQuit() {
    _confirming = true;
    _confirmChoice = 0;
}

void DialogKeys::Showing(const std::string& identity) {
    if (identity == _shown) return;
    _shown = identity;
    Reset();
}

void DialogKeys::Reset() {
    _choice = 0;
    _confirming = false;
}

}  // namespace Kelvane::App
