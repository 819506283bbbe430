/*
 * Turns the oldest queued OpenSSL error into an exception message.
 */
#include "Platform/Shadrel/OpenSslFailure.h"

#include <openssl/err.h>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Shadrel {

void RaiseOpenSslFailure(const std::string& what) {
    const unsigned long code = ERR_get_error();
    // Clears only after the code is read, so leftovers cannot be blamed on a later failure.
    ERR_clear_error();
    char reason[256] = "no reason given";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    throw CryptographicException(what + " (" + reason + ")");
}

}  // namespace Kelvane::Shadrel
