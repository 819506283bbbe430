#pragma once
// A small CDN on loopback: an nginx origin serving a package tree and nginx caching edges in front of it, each from
// the site templates in docs/nginx, with what each server was asked and sent read from its access log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/Support/NginxServer.h"

namespace Kelvane::Testing {

// Requests answered and body bytes sent, from a server's access log.
struct Traffic {
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;
    std::uint64_t versionRequests = 0;  // of version files
    std::uint64_t failures = 0;         // answers of 400 and above
};

Traffic TrafficOf(const NginxServer& server);

class CdnTier {
public:
    // `root` is served by the origin; its version files may be cached for `versionLifetime`.
    CdnTier(const std::filesystem::path& root, int edges, std::chrono::seconds versionLifetime,
            std::filesystem::path templates = DefaultTemplates());

    // docs/nginx of this source tree.
    static std::filesystem::path DefaultTemplates();

    NginxServer& Origin() noexcept { return *_origin; }
    NginxServer& Edge(std::size_t index) noexcept { return *_edges[index]; }
    std::size_t EdgeCount() const noexcept { return _edges.size(); }
    // "http://127.0.0.1:<edge port>/" and the origin's.
    std::string EdgeRoot(std::size_t index) const;
    std::string OriginRoot() const;

    Traffic OriginTraffic() const { return TrafficOf(*_origin); }
    // All edges together: what the clients asked for.
    Traffic EdgeTraffic() const;

private:
    std::unique_ptr<NginxServer> _origin;
    std::vector<std::unique_ptr<NginxServer>> _edges;
};

}  // namespace Kelvane::Testing
