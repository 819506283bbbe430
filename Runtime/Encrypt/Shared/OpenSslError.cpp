/*
 * Builds an exception from OpenSSL's error queue, which is kept per thread, so it must be called
 * on the failing thread before other OpenSSL calls alter the queue.
 */
#include "Runtime/Encrypt/Shared/OpenSslError.h"

#include <openssl/err.h>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Shared {

void RaiseOpenSslError(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string message = what;
    // Code 0 means nothing was queued; the message is then `what` alone.
    if (code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += " (";
        message += reason;
        message += ")";
    }
    throw CryptographicException(message);
}

}  // namespace Kelvane::Core::Encrypt::Shared
