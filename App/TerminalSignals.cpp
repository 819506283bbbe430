/*
 * Restores the terminal when a signal ends the process. The handlers use only data prepared
 * beforehand, since a handler must not allocate or query the terminal library. Install,
 * PrepareReset and Released are meant to run in that order, and a handler restores the terminal
 * only between the last two. The first stop signal just sets a flag for the frame loop to poll.
 */
#include "App/TerminalSignals.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

namespace Kelvane::App::TerminalSignals {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
constexpr int FatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Set up before the handlers can run; read-only afterwards.
struct termios g_savedModes;
bool g_haveModes = false;
char g_reset[256];
std::size_t g_resetLength = 0;

volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_terminalTaken = 0;

// Async-signal-safe: tcsetattr and write only.
void RestoreFromHandler() {
    if (!g_terminalTaken) return;
    // Cleared before the work, so another signal arriving during the restore does not start it
    // again.
    g_terminalTaken = 0;
    if (g_haveModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
    std::size_t written = 0;
    while (written < g_resetLength) {
        const ssize_t count = ::write(STDOUT_FILENO, g_reset + written, g_resetLength - written);
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
}

[[noreturn]] void RaiseDefault(int signal) {
    RestoreFromHandler();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A signal is blocked while its own handler runs; without unblocking it, raise would leave it
    // pending and _exit would end the process instead.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // the default action of a stop signal ends the process; this is never reached
}

void OnStopSignal(int signal) {
    if (g_stopSignal != 0) RaiseDefault(signal);  // asked twice: the frame loop is not getting there
    g_stopSignal = signal;
}

void OnFatalSignal(int signal) { RaiseDefault(signal); }

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void Append(std::string& sequence, const char* capability, const char* fallback) {
    const char* value = tigetstr(const_cast<char*>(capability));
    // tigetstr gives null for a capability the terminal lacks and -1 for a name that is not a
    // string capability.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) value = fallback;
    sequence += value;
}

}  // namespace

void Install() {
    // Fails when stdin is not a terminal; the handlers then leave the modes alone and only write
    // the sequence.
    g_haveModes = ::tcgetattr(STDIN_FILENO, &g_savedModes) == 0;
    g_stopSignal = 0;
    for (const int signal : StopSignals) Handle(signal, OnStopSignal);
    for (const int signal : FatalSignals) Handle(signal, OnFatalSignal);
}

void PrepareReset() {
    std::string sequence;
    Append(sequence, "sgr0", "\033[0m");
    Append(sequence, "cnorm", "\033[?25h");
    Append(sequence, "rmkx", "");
    Append(sequence, "rmcup", "\033[?1049l");
    sequence += "\r\n";
    g_resetLength = std::min(sequence.size(), sizeof g_reset);
    std::memcpy(g_reset, sequence.data(), g_resetLength);
    // Set last, so a handler that sees it finds the buffer and its length complete.
    g_terminalTaken = 1;
}

void Released() { g_terminalTaken = 0; }

int StopSignal() noexcept { return g_stopSignal; }

}  // namespace Kelvane::App::TerminalSignals
