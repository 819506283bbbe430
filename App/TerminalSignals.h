#pragma once
// The terminal front end's signal handling.
//
// SIGINT, SIGTERM, SIGQUIT and SIGHUP ask the frame loop to stop (StopSignal()); the front end then quits and
// gives the terminal back the normal way. A second stop signal before that, and any fatal signal (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL), restore the terminal inside the handler with what a handler may call —
// tcsetattr(3) with the modes saved at start and write(2) of a reset sequence prepared at start — and then
// re-raise the signal with its default action.

namespace Kelvane::App::TerminalSignals {

// Saves the terminal's modes (before the screen library changes them) and installs the handlers.
void Install();
// Prepares the reset sequence (attributes off, cursor shown, keypad mode off, alternate screen left) from the
// terminal's description, once the screen library has started.
void PrepareReset();
// The terminal is given back by the normal path; the handlers no longer touch it.
void Released();

// The stop signal received, or 0.
int StopSignal() noexcept;

}  // namespace Kelvane::App::TerminalSignals
