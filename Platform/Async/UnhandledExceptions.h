#pragma once
// Where errors go that no caller can receive: exceptions escaping fire-and-forget coroutines and posted work.

#include <exception>
#include <functional>

namespace Kelvane::Async {

class UnhandledExceptions {
public:
    using Handler = std::function<void(std::exception_ptr)>;

    // Installs the handler; an empty one restores the default, which writes the error's full text to stderr.
    static void SetHandler(Handler handler);
    // Hands error to the handler. Never throws: a handler that throws is reported to stderr instead.
    static void Report(std::exception_ptr error) noexcept;
};

}  // namespace Kelvane::Async
