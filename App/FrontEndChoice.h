#pragma once
// Which front end a run gets: the one asked for (--gui, --terminal, --headless), else the window where there is a
// display (DISPLAY or WAYLAND_DISPLAY), else the terminal when stdin and stdout are one, else headless.

namespace Kelvane::App {

enum class FrontEndKind { Graphical, Terminal, Headless };

struct FrontEndRequest {
    bool gui = false;
    bool terminal = false;
    bool headless = false;
};

FrontEndKind ChooseFrontEnd(const FrontEndRequest& request, bool hasDisplay, bool hasTerminal);

// Where nothing was asked for and the window cannot open after all: the terminal or headless.
FrontEndKind WithoutWindow(bool hasTerminal);

}  // namespace Kelvane::App
