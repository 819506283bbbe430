#pragma once
// Where a package's files are on the server, implemented by the launcher: the manager asks it for the URL of
// each file it fetches (the version file, manifests, bundles).

#include <string>

namespace Kelvane::Packages {

class IRemoteServices {
public:
    virtual ~IRemoteServices() = default;

    virtual std::string GetRemoteMainURL(const std::string& fileName) const = 0;
    virtual std::string GetRemoteFallbackURL(const std::string& fileName) const = 0;

protected:
    IRemoteServices() = default;
    IRemoteServices(const IRemoteServices&) = default;
    IRemoteServices& operator=(const IRemoteServices&) = default;
};

}  // namespace Kelvane::Packages
