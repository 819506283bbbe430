#pragma once
// The remote services of a package served from a folder: "<main>/<file>", and "<fallback>/<file>" (the main folder
// again when no fallback is given).

#include <string>
#include <utility>

#include "Platform/Packages/IRemoteServices.h"

namespace Kelvane::Testing {

class FolderServices final : public Packages::IRemoteServices {
public:
    explicit FolderServices(std::string main, std::string fallback = {})
        : _main(std::move(main)), _fallback(fallback.empty() ? _main : std::move(fallback)) {}
    std::string GetRemoteMainURL(const std::string& fileName) const override { return _main + "/" + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) const override { return _fallback + "/" + fileName; }

private:
    std::string _main;
    std::string _fallback;
};

}  // namespace Kelvane::Testing
