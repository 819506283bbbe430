#pragma once
// The stored manifest file a verified release names: its SHA-256 and size. A manifest update given a pin takes
// only a manifest file of exactly these bytes, and reads no more than `size` bytes of it from the server.

#include <cstdint>
#include <string>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

struct ManifestPin {
    // Lowercase hex SHA-256 of the stored manifest file.
    std::string sha256;
    std::int64_t size = 0;
};

// A manifest file (cached, built in or served) that is not the pinned one; nothing was stored.
class ManifestPinMismatchException : public InvalidOperationException {
public:
    using InvalidOperationException::InvalidOperationException;
    const char* TypeName() const noexcept override { return "ManifestPinMismatchException"; }
};

}  // namespace Kelvane::Packages
