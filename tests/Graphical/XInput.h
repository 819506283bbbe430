#pragma once
// Real input on the test's X server: xdotool moves the pointer, clicks and types (XTEST, as a player's devices
// do), and the close button of a window manager is a WM_DELETE_WINDOW message sent to the window.

#include <X11/Xlib.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Graphical/ScreenLayout.h"
#include "tests/Support/RunProgram.h"

namespace GraphicalTest {

class XInput {
public:
    explicit XInput(std::string display) : _display(std::move(display)) {}

    // Waits for the launcher's window to be mapped; false after 60 s.
    bool FindWindow() {
        const auto found = Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Kelvane$"});
        if (found.exitCode != 0 || found.output.empty()) return false;
        _window = std::stoul(found.output);
        return true;
    }

    // A click in the middle of `rect` (window pixels): press and release there.
    void Click(const Kelvane::App::Graphical::Rect& rect) {
        Xdotool({"mousemove", "--window", std::to_string(_window), std::to_string(rect.x + rect.w / 2),
                 std::to_string(rect.y + rect.h / 2), "sleep", "0.1", "click", "1"});
    }

    // A key press (xdotool's name: "Escape", "Tab", "Return") with the pointer in the window, where the focus
    // follows it.
    void Key(const std::string& key) {
        Xdotool({"mousemove", "--window", std::to_string(_window), "5", "5", "sleep", "0.1", "key", key});
    }

    // The player dragging the window's edge to `width` × `height`.
    void Resize(int width, int height) {
        Xdotool({"windowsize", std::to_string(_window), std::to_string(width), std::to_string(height)});
    }

    // What a window manager sends when the player closes the window.
    void Close() {
        Display* display = XOpenDisplay(_display.c_str());
        if (display == nullptr) throw std::runtime_error("cannot open the display " + _display);
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = _window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, _window, False, NoEventMask, &event);
        XFlush(display);
        XCloseDisplay(display);
    }

private:
    Kelvane::Testing::ProgramResult Xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> words{"60", "/usr/bin/env", "DISPLAY=" + _display, "/usr/bin/xdotool"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return Kelvane::Testing::RunProgram("/usr/bin/timeout", words);
    }

    std::string _display;
    unsigned long _window = 0;
};

}  // namespace GraphicalTest
