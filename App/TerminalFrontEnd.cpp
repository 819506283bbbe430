#include "App/TerminalFrontEnd.h"

#include <curses.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cwctype>

#include "App/TerminalText.h"
#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App {

namespace {

using Core::Bootstrap;

volatile std::sig_atomic_t g_stopRequested = 0;
volatile std::sig_atomic_t g_terminalActive = 0;

void RestoreTerminal() {
    if (g_terminalActive) {
        g_terminalActive = 0;
        endwin();
    }
}

void OnStopSignal(int) { g_stopRequested = 1; }

// A crash must not leave the terminal unusable: restore it, then let the signal do what it does by default.
void OnFatalSignal(int signal) {
    RestoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallSignalHandlers() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    for (const int fatal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(fatal, OnFatalSignal);
}

// Draws text at (row, column) of a window, cut to `width` columns.
void Put(WINDOW* window, int row, int column, const std::wstring& text, int width) {
    std::wstring cut;
    int used = 0;
    for (const wchar_t c : text) {
        const int w = TerminalText::Width(std::wstring(1, c));
        if (used + w > width) break;
        cut.push_back(c);
        used += w;
    }
    if (!cut.empty()) mvwaddnwstr(window, row, column, cut.c_str(), static_cast<int>(cut.size()));
}

void Put(int row, int column, const std::wstring& text, int width) { Put(stdscr, row, column, text, width); }

void PutCentered(int row, int columns, const std::wstring& text) {
    const int width = std::min(TerminalText::Width(text), columns);
    Put(row, std::max(0, (columns - width) / 2), text, columns);
}

std::wstring LabelOf(const Zeltra::Handle<Zeltra::Text>& text) {
    return text ? TerminalText::Widen(text->text()) : std::wstring();
}

std::wstring ButtonLabel(const std::string& caption) { return L"[ " + TerminalText::Widen(caption) + L" ]"; }

bool IsEnter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER || key == ' '; }

}  // namespace

TerminalFrontEnd::TerminalFrontEnd() {
    std::setlocale(LC_ALL, "");
    if (initscr() == nullptr) throw InvalidOperationException("Cannot start the terminal front end.");
    g_terminalActive = 1;
    std::atexit(RestoreTerminal);
    InstallSignalHandlers();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    curs_set(0);
}

TerminalFrontEnd::~TerminalFrontEnd() { RestoreTerminal(); }

void TerminalFrontEnd::ProcessInput() {
    if (g_stopRequested) {
        Zeltra::Application::Quit(130);
        return;
    }
    for (int key = getch(); key != ERR; key = getch()) {
        if (key == KEY_RESIZE) continue;  // the next Render lays the screen out for the new size
        HandleKey(key);
    }
}

void TerminalFrontEnd::HandleKey(int key) {
    const auto shown = DialogView::Shown();
    if (!shown.empty()) {
        HandleDialogKey(shown.back(), key);
        return;
    }
    const auto boot = Bootstrap::Instance();
    if (IsEnter(key) || key == 's') {
        if (boot && boot->startButton && boot->startButton->IsClickable()) boot->startButton->Click();
    } else if (key == 'q') {
        Zeltra::Application::Quit(0);
    }
}

void TerminalFrontEnd::HandleDialogKey(const DialogView& dialog, int key) {
    const auto buttons = dialog.Buttons();
    if (buttons.empty()) return;
    _selected = std::min(_selected, buttons.size() - 1);
    if (key == KEY_LEFT || key == KEY_UP || key == KEY_BTAB) {
        _selected = (_selected + buttons.size() - 1) % buttons.size();
    } else if (key == KEY_RIGHT || key == KEY_DOWN || key == '\t') {
        _selected = (_selected + 1) % buttons.size();
    } else if (IsEnter(key)) {
        dialog.Click(buttons[_selected]);
    } else if (key > 0 && key < 128 && std::iswalpha(static_cast<wint_t>(key))) {
        for (const auto button : buttons) {
            const auto caption = TerminalText::Widen(dialog.Caption(button));
            if (!caption.empty() && std::towlower(static_cast<wint_t>(caption.front())) ==
                                        std::towlower(static_cast<wint_t>(key))) {
                dialog.Click(button);
                return;
            }
        }
    }
}

void TerminalFrontEnd::Render() {
    int rows = 0;
    int columns = 0;
    getmaxyx(stdscr, rows, columns);
    erase();
    DrawScreen(rows, columns);
    wnoutrefresh(stdscr);
    const auto shown = DialogView::Shown();
    if (!shown.empty()) DrawDialog(shown.back(), rows, columns);
    doupdate();
}

void TerminalFrontEnd::DrawScreen(int rows, int columns) {
    const auto boot = Bootstrap::Instance();
    if (!boot) {
        PutCentered(rows / 2, columns, L"Kelvane");
        return;
    }
    Put(0, 1, LabelOf(boot->versionText), columns - 2);
    const int middle = rows / 2;
    PutCentered(middle - 2, columns, LabelOf(boot->updateStatusText));
    const auto& bar = boot->downloadProgressBar;
    if (bar && bar->GetGameObject()->ActiveInHierarchy()) {
        const int width = std::clamp(columns - 12, 10, 50);
        const int filled = static_cast<int>(bar->value() * static_cast<float>(width) + 0.5F);
        std::wstring line = L"[";
        line.append(static_cast<std::size_t>(filled), L'#');
        line.append(static_cast<std::size_t>(width - filled), L'.');
        line += L"]";
        PutCentered(middle, columns, line);
    }
    PutCentered(middle + 1, columns, LabelOf(boot->downloadProgressText));
    const auto& start = boot->startButton;
    if (start && start->IsClickable()) {
        const auto caption = start->GetGameObject()->Find("Text");
        const auto text = caption ? caption->GetComponent<Zeltra::Text>() : Zeltra::Handle<Zeltra::Text>();
        attron(A_REVERSE);
        PutCentered(middle + 3, columns, ButtonLabel(text ? text->text() : "Start"));
        attroff(A_REVERSE);
        PutCentered(rows - 1, columns, L"Enter: start   q: quit");
    }
}

void TerminalFrontEnd::DrawDialog(const DialogView& dialog, int rows, int columns) {
    const auto buttons = dialog.Buttons();
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(dialog.Root().Get())) + dialog.Line();
    if (key != _dialogKey) {
        _dialogKey = key;
        _selected = 0;
    }
    const int width = std::max(10, std::min(columns - 4, 64));
    const auto content = TerminalText::Wrap(TerminalText::Widen(dialog.Content()), width - 4);
    const int height = static_cast<int>(content.size()) + 6;
    const int top = std::max(0, (rows - height) / 2);
    const int left = std::max(0, (columns - width) / 2);

    WINDOW* window = newwin(height, width, top, left);
    if (window == nullptr) return;  // the terminal is too small to show it; the next frame tries again
    werase(window);
    box(window, 0, 0);
    const auto title = TerminalText::Widen(dialog.Title());
    wattron(window, A_BOLD);
    const int titleWidth = std::min(TerminalText::Width(title), width - 4);
    Put(window, 1, std::max(2, (width - titleWidth) / 2), title, width - 4);
    wattroff(window, A_BOLD);
    for (std::size_t i = 0; i < content.size(); ++i) Put(window, 3 + static_cast<int>(i), 2, content[i], width - 4);
    std::vector<std::wstring> labels;
    int total = 0;
    for (const auto button : buttons) {
        labels.push_back(ButtonLabel(dialog.Caption(button)));
        total += TerminalText::Width(labels.back()) + 2;
    }
    int x = std::max(1, (width - total) / 2);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i == std::min(_selected, labels.size() - 1)) wattron(window, A_REVERSE);
        Put(window, height - 2, x, labels[i], width - 1 - x);
        wattroff(window, A_REVERSE);
        x += TerminalText::Width(labels[i]) + 2;
    }
    wnoutrefresh(window);
    delwin(window);
}

}  // namespace Kelvane::App
