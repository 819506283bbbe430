#pragma once
// A failed package update that knows why the server could not be used: its message is the update's fixed text,
// its cause the one line the player is shown beneath it ("Cause: connection refused (…)").

#include <exception>
#include <string>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Update {

class UpdateFailure : public Exception {
public:
    UpdateFailure(std::string message, std::string cause) : Exception(std::move(message)), _cause(std::move(cause)) {}

    const std::string& Cause() const noexcept { return _cause; }
    // The cause an error carries; empty for any other error.
    static std::string CauseOf(const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const UpdateFailure& failure) {
            return failure.Cause();
        } catch (...) {
        }
        return {};
    }

private:
    std::string _cause;
};

}  // namespace Kelvane::Core::Update
