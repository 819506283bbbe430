/*
 * Takes exceptions that have no awaiter to receive them and hands each to the installed handler,
 * or writes it to stderr when none is set.
 */
#include "Platform/Async/UnhandledExceptions.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Async {

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

UnhandledExceptions::Handler& CurrentHandler() {
    static UnhandledExceptions::Handler handler;
    return handler;
}

void WriteToStderr(const std::exception_ptr& error) {
    const std::string text = FullText(error);
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void UnhandledExceptions::SetHandler(Handler handler) {
    std::lock_guard guard(HandlerLock());
    CurrentHandler() = std::move(handler);
}

void UnhandledExceptions::Report(std::exception_ptr error) noexcept {
    try {
        Handler handler;
        {
            // Copied under the lock but called outside it, so a handler may itself call SetHandler
            // or Report without deadlocking.
            std::lock_guard guard(HandlerLock());
            handler = CurrentHandler();
        }
        if (handler) {
            handler(error);
        } else {
            WriteToStderr(error);
        }
    } catch (...) {
        // The handler threw: the original error is written first, then the handler's own.
        WriteToStderr(error);
        WriteToStderr(std::current_exception());
    }
}

}  // namespace Kelvane::Async
