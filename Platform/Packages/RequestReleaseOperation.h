#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Packages/PackageOperation.h"

namespace Kelvane::Packages {

// Asks the server for the package's release record ("<package>.release"), unchecked: the launcher verifies it.
class RequestReleaseOperation : public AsyncOperation {
public:
    // Empty until succeeded.
    const std::vector<std::uint8_t>& Record() const noexcept { return _record; }
    void SucceedWith(std::vector<std::uint8_t> record) {
        _record = std::move(record);
        Succeed();
    }

private:
    std::vector<std::uint8_t> _record;
};

}  // namespace Kelvane::Packages
