#pragma once
// Turns a failed OpenSSL call into a CryptographicException carrying the library's reason.

#include <string>

namespace Kelvane::Core::Encrypt::Shared {

// Raises CryptographicException("<what> (<OpenSSL reason>)") from the oldest queued error and clears the queue.
[[noreturn]] void RaiseOpenSslError(const std::string& what);

}  // namespace Kelvane::Core::Encrypt::Shared
