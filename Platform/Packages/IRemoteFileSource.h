#pragma once
// The transport that fetches the bytes at a URL for the package manager's cache file system. Called on worker
// threads, several calls at once: implementations are thread-safe.

#include <cstdint>
#include <string>
#include <vector>

namespace Kelvane::Packages {

class IRemoteFileSource {
public:
    virtual ~IRemoteFileSource() = default;

    // The whole body at `url`. Raises (IOException or another Kelvane::Exception) with an English message that
    // names the URL and the cause (the status code of a refused request, the transport's error) when the bytes
    // cannot be had within `timeoutSeconds`.
    virtual std::vector<std::uint8_t> Fetch(const std::string& url, int timeoutSeconds) const = 0;

protected:
    IRemoteFileSource() = default;
    IRemoteFileSource(const IRemoteFileSource&) = default;
    IRemoteFileSource& operator=(const IRemoteFileSource&) = default;
};

}  // namespace Kelvane::Packages
