// The preferences tests' child: a fresh process, so its executor starts in it (a forked test process would copy
// workers that are not there).
//
//   prefs_child exit FILE VALUE BUSY       saves "a" = VALUE while BUSY executor threads are held past the exit, then
//                                          ends with std::exit(0) at once
//   prefs_child background FILE ROUND ACK  saves "value" = SavedValueOf(ROUND, n) for n = 1, 2, ... without waiting
//                                          for the writes, writing one byte to descriptor ACK after each; never ends
//
// Exit status 2: a save was refused; 64: bad arguments.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Async/Executor.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "tests/Zeltra/Child/SavedValues.h"

namespace {

using Zeltra::PlayerPrefs;

[[noreturn]] void SaveAndExit(const char* file, const char* value, int busyWorkers) {
    for (int i = 0; i < busyWorkers; ++i)
        Kelvane::Async::Executor::Shared().Submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    PlayerPrefs::SetFile(file);
    PlayerPrefs::SetString("a", value);
    if (!PlayerPrefs::Save()) std::_Exit(2);
    std::exit(0);
}

[[noreturn]] void SaveInTheBackground(const char* file, int round, int ack) {
    PlayerPrefs::SetFile(file);
    for (int save = 1;; ++save) {
        PlayerPrefs::SetString("value", Zeltra::Testing::SavedValueOf(round, save));
        if (!PlayerPrefs::Save()) std::_Exit(2);
        const char byte = 1;
        if (::write(ack, &byte, 1) != 1) std::_Exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // time for writes of their own
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 64;
    const std::string_view mode = argv[1];
    if (mode == "exit") SaveAndExit(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "background") SaveInTheBackground(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    return 64;
}
