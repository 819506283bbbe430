#include "App/TerminalFrontEnd.h"

#include <curses.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "App/BootScene.h"
#include "App/SceneView.h"
#include "App/TerminalSignals.h"
#include "App/TerminalText.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::App {

namespace {

using Core::Bootstrap;

// Draws text at (row, column) of a window, cut to `width` columns.
void Put(WINDOW* window, int row, int column, const std::wstring& text, int width) {
    // The cut is measured in columns, but curses takes a count of wide characters: two
    // double-width characters fill four columns and are passed as 2.
    const auto cut = TerminalText::Cut(text, width);
    if (!cut.empty()) mvwaddnwstr(window, row, column, cut.c_str(), static_cast<int>(cut.size()));
}

void Put(int row, int column, const std::wstring& text, int width) { Put(stdscr, row, column, text, width); }

// A 10-column text on 80 columns starts at (80 - 10) / 2 = 35. Text wider than the screen starts
// at column 0 and loses its right end.
void PutCentered(int row, int columns, const std::wstring& text) {
    const int width = std::min(TerminalText::Width(text), columns);
    Put(row, std::max(0, (columns - width) / 2), text, columns);
}

std::wstring LabelOf(const Zeltra::Handle<Zeltra::Text>& text) {
    return text ? TerminalText::Widen(text->text()) : std::wstring();
}

std::wstring ButtonLabel(const std::string& caption) { return L"[ " + TerminalText::Widen(caption) + L" ]"; }

bool IsEnter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER || key == ' '; }

// The steady clock does not jump when the system time is set, so differences between samples hold.
double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ShowsBootScene() { return SceneView::ActiveSceneName() == BootScene::Name; }

std::vector<SceneWidget> ClickableButtons(const std::vector<SceneWidget>& widgets) {
    std::vector<SceneWidget> buttons;
    for (const auto& widget : widgets) {
        if (widget.kind == SceneWidget::Kind::Button && widget.clickable) buttons.push_back(widget);
    }
    return buttons;
}

// Rounds to the nearest cell: 0.25 at width 10 gives 2.5 + 0.5 = 3 filled cells and 7 dots. The
// value must stay within 0..1, as both counts are cast to unsigned. The brackets add two columns
// to the width.
std::wstring BarLine(float value, int width) {
    const int filled = static_cast<int>(value * static_cast<float>(width) + 0.5F);
    std::wstring line = L"[";
    line.append(static_cast<std::size_t>(filled), L'#');
    line.append(static_cast<std::size_t>(width - filled), L'.');
    return line + L"]";
}

constexpr const wchar_t* QuitHint = L" q: quit ";

// True from a successful initscr until the first EndScreen, which makes a later call do nothing.
bool g_screenActive = false;

void EndScreen() {
    if (!g_screenActive) return;
    g_screenActive = false;
    // The handlers stand down first, so a signal that lands during endwin does not write the reset
    // sequence as well.
    TerminalSignals::Released();
    endwin();
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd() {
    // Curses and the widening of text both depend on the process locale, so it is set before
    // either is used.
    std::setlocale(LC_ALL, "");
    TerminalSignals::Install();
    if (initscr() == nullptr) throw InvalidOperationException("Cannot start the terminal front end.");
    g_screenActive = true;
    // std::exit does not run the destructors of local objects; this hook gives the terminal back
    // in that case.
    std::atexit(EndScreen);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // getch returns ERR at once when no key is waiting, so ProcessInput can empty the queue
    // without holding up the frame loop.
    nodelay(stdscr, TRUE);
    set_escdelay(25);  // Esc alone is a key here (the quit question)
    curs_set(0);
    TerminalSignals::PrepareReset();
}

TerminalFrontEnd::~TerminalFrontEnd() { EndScreen(); }

void TerminalFrontEnd::ProcessInput() {
    if (const int signal = TerminalSignals::StopSignal(); signal != 0) {
        // The shell's convention for a process ended by a signal: SIGINT, number 2, gives 130.
        // Waiting keys are left unread.
        Zeltra::Application::Quit(128 + signal);
        return;
    }
    for (int key = getch(); key != ERR; key = getch()) {
        if (key == KEY_RESIZE) continue;  // the next Render lays the screen out for the new size
        HandleKey(key);
    }
}

void TerminalFrontEnd::HandleKey(int key) {
    const auto shown = DialogView::Shown();
    // A shown dialog takes every key, so Enter or q cannot reach the scene below it. The last one
    // is also the one Render draws.
    if (!shown.empty()) {
        HandleDialogKey(shown.back(), key);
        return;
    }
    if (!ShowsBootScene()) {
        HandleSceneKey(key);
        return;
    }
    const auto boot = Bootstrap::Instance();
    if (IsEnter(key) || key == 's') {
        // DrawScreen shows the button under the same condition, so the key and the drawn button
        // agree.
        if (boot && boot->startButton && boot->startButton->IsClickable()) boot->startButton->Click();
    } else if (key == 'q') {
        Zeltra::Application::Quit(0);
    }
}

void TerminalFrontEnd::HandleSceneKey(int key) {
    const auto buttons = ClickableButtons(SceneView::Widgets());
    if (key == 'q') {
        Zeltra::Application::Quit(0);
    } else if (buttons.empty()) {
        // The branches below need at least one button: size() - 1 would wrap around and the
        // remainder would divide by zero.
        return;
    } else if (key == KEY_RIGHT || key == KEY_DOWN || key == '\t') {
        // The list is rebuilt for each key and may have shrunk, so the kept index is first clamped
        // to the last button. With three buttons, index 2 moves to (2 + 1) % 3 = 0.
        _sceneButton = (std::min(_sceneButton, buttons.size() - 1) + 1) % buttons.size();
    } else if (key == KEY_LEFT || key == KEY_UP || key == KEY_BTAB) {
        // Adding size() - 1 steps back without taking the unsigned index below zero: with three
        // buttons, index 0 moves to (0 + 2) % 3 = 2.
        _sceneButton = (std::min(_sceneButton, buttons.size() - 1) + buttons.size() - 1) % buttons.size();
    } else if (IsEnter(key)) {
        buttons[std::min(_sceneButton, buttons.size() - 1)].button->Click();
    }
}

void TerminalFrontEnd::HandleDialogKey(const DialogView& dialog, int key) {
    const auto outcome = _keys.Handle(key, Captions(dialog));
    if (outcome.action == DialogKeys::Action::Quit) {
        Zeltra::Application::Quit(0);
    } else if (outcome.action == DialogKeys::Action::Press) {
        // Captions keeps the order of Buttons(), so an index into the captions is also an index
        // into the buttons.
        dialog.Click(dialog.Buttons()[outcome.button]);
    }
}

std::vector<std::wstring> TerminalFrontEnd::Captions(const DialogView& dialog) {
    std::vector<std::wstring> captions;
    for (const auto button : dialog.Buttons()) captions.push_back(TerminalText::Widen(dialog.Caption(button)));
    return captions;
}

void TerminalFrontEnd::Render() {
    int rows = 0;
    int columns = 0;
    getmaxyx(stdscr, rows, columns);
    // Unlike clear, erase does not force a full repaint, so curses sends just the cells that
    // changed.
    erase();
    DrawScreen(rows, columns);
    wnoutrefresh(stdscr);
    const auto shown = DialogView::Shown();
    // Queued after stdscr so that the dialog lies on top; doupdate then sends both to the terminal
    // in one update.
    if (!shown.empty()) DrawDialog(shown.back(), rows, columns);
    doupdate();
}

void TerminalFrontEnd::DrawScreen(int rows, int columns) {
    if (!ShowsBootScene()) {
        DrawScene(rows, columns);
        return;
    }
    const auto boot = Bootstrap::Instance();
    if (!boot) {
        PutCentered(rows / 2, columns, L"Kelvane");
        return;
    }
    Put(0, 1, LabelOf(boot->versionText), columns - 2);
    // Around the middle; on a short terminal packed below the version line, the start button above the key hint.
    const int middle = rows / 2;
    // On 24 rows the middle is 12: status on row 10, bar on 12, percentage on 13, start button on
    // 15.
    const int statusRow = std::max(1, middle - 2);
    const int barRow = std::max(statusRow + 1, middle);
    const int buttonRow = std::min(middle + 3, rows - 2);
    const auto& start = boot->startButton;
    const bool startShown = start && start->IsClickable();
    PutCentered(statusRow, columns, LabelOf(boot->updateStatusText));
    const auto& bar = boot->downloadProgressBar;
    const bool downloading = bar && bar->GetGameObject()->ActiveInHierarchy();
    if (downloading) {
        // 80 columns leave 68, clamped to 50 cells; 30 columns give 18.
        PutCentered(barRow, columns, BarLine(bar->value(), std::clamp(columns - 12, 10, 50)));
        const auto& progress = boot->lastDownloadProgress;
        _rate.Sample(SecondsNow(), progress.currentDownloadBytes, progress.totalDownloadBytes);
    } else {
        _rate.Reset();
    }
    // The percentage gives way when the start button needs its row. On 6 rows the bar is on row 3
    // and the button on row 4, so the percentage is left out.
    if (!startShown || barRow + 1 < buttonRow) {
        const auto percentage = LabelOf(boot->downloadProgressText);
        PutCentered(barRow + 1, columns, downloading ? ProgressLine(percentage) : percentage);
    }
    if (startShown) {
        const auto caption = start->GetGameObject()->Find("Text");
        const auto text = caption ? caption->GetComponent<Zeltra::Text>() : Zeltra::Handle<Zeltra::Text>();
        attron(A_REVERSE);
        PutCentered(buttonRow, columns, ButtonLabel(text ? text->text() : "Start"));
        attroff(A_REVERSE);
        PutCentered(rows - 1, columns, L"Enter: start   q: quit");
    }
}

std::wstring TerminalFrontEnd::ProgressLine(const std::wstring& percentage) {
    const auto rate = TerminalText::Widen(_rate.Text());
    if (rate.empty()) return percentage;
    return percentage.empty() ? rate : percentage + L"   " + rate;
}

// Labels and sliders one a line from the top, the clickable buttons in a row below them, the key hint last.
void TerminalFrontEnd::DrawScene(int rows, int columns) {
    const auto widgets = SceneView::Widgets();
    int row = 1;
    for (const auto& widget : widgets) {
        // Keeps the last three rows free. On 24 rows the widgets end at row 20, row 21 stays
        // blank, the buttons go on 22 and the hint on 23.
        if (row >= rows - 3) break;
        if (widget.kind == SceneWidget::Kind::Label && !widget.text.empty()) {
            PutCentered(row++, columns, TerminalText::Widen(widget.text));
        } else if (widget.kind == SceneWidget::Kind::Slider) {
            PutCentered(row++, columns, BarLine(widget.value, std::clamp(columns - 12, 10, 40)));
        }
    }
    const auto buttons = ClickableButtons(widgets);
    if (buttons.empty()) return;
    std::wstring all;
    // Each label counts with one space after it, matching the step in the loop below. Guess and
    // Quit take 10 + 9 = 19 columns, so on 80 columns they start at 30 and 40.
    for (const auto& button : buttons) all += ButtonLabel(button.text) + L" ";
    int column = std::max(0, (columns - TerminalText::Width(all)) / 2);
    const int buttonRow = std::min(row + 1, rows - 2);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto label = ButtonLabel(buttons[i].text);
        // The same clamp as in HandleSceneKey, so the highlighted button is the one Enter presses.
        if (i == std::min(_sceneButton, buttons.size() - 1)) attron(A_REVERSE);
        Put(buttonRow, column, label, columns - column);
        attroff(A_REVERSE);
        column += TerminalText::Width(label) + 1;
    }
    PutCentered(rows - 1, columns, L"←/→: choose   Enter: press   q: quit");
}

void TerminalFrontEnd::DrawDialog(const DialogView& dialog, int rows, int columns) {
    _keys.Showing(dialog.Identity());
    if (_keys.ConfirmingQuit()) {
        DrawBox(DialogLayout::Of(rows, columns, L"Quit", L"Quit the launcher?", DialogKeys::ConfirmCaptions(), L""));
    } else {
        DrawBox(DialogLayout::Of(rows, columns, TerminalText::Widen(dialog.Title()),
                                 TerminalText::Widen(dialog.Content()), Captions(dialog), QuitHint));
    }
}

void TerminalFrontEnd::DrawBox(const DialogLayout& layout) {
    WINDOW* window = newwin(layout.height, layout.width, layout.top, layout.left);
    if (window == nullptr) return;  // the next frame tries again
    werase(window);
    if (layout.bordered) box(window, 0, 0);
    // Keeps text off the right border: in a bordered box 40 wide, text from column 2 gets 37
    // columns and ends at 38, with the border on 39.
    const int inner = layout.width - (layout.bordered ? 1 : 0);
    if (layout.titleRow >= 0) {
        wattron(window, A_BOLD);
        Put(window, layout.titleRow, layout.titleColumn, layout.title, inner - layout.titleColumn);
        wattroff(window, A_BOLD);
    }
    for (std::size_t i = 0; i < layout.content.size(); ++i) {
        Put(window, layout.contentRow + static_cast<int>(i), layout.contentColumn, layout.content[i],
            inner - layout.contentColumn);
    }
    for (std::size_t i = 0; i < layout.labels.size(); ++i) {
        // The loop body runs only when there are labels, so size() - 1 cannot wrap. A selection
        // past the end highlights the last button.
        if (i == std::min(_keys.Selected(), layout.labels.size() - 1)) wattron(window, A_REVERSE);
        Put(window, layout.buttonRow, layout.labelColumns[i], layout.labels[i], inner - layout.labelColumns[i]);
        wattroff(window, A_REVERSE);
    }
    if (layout.hintRow >= 0) Put(window, layout.hintRow, layout.hintColumn, layout.hint, inner - layout.hintColumn);
    // Copies the window into curses' virtual screen, which is why it can be deleted before
    // doupdate runs.
    wnoutrefresh(window);
    delwin(window);
}

}  // namespace Kelvane::App
