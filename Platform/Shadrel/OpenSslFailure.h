#pragma once

#include <string>

namespace Kelvane::Shadrel {

// Raises CryptographicException("<what> (<OpenSSL reason>)") and clears the library's error queue.
[[noreturn]] void RaiseOpenSslFailure(const std::string& what);

}  // namespace Kelvane::Shadrel
