#include "tests/Support/CdnTier.h"

#include <sstream>

namespace Kelvane::Testing {

Traffic TrafficOf(const NginxServer& server) {
    Traffic traffic;
    for (const auto& line : server.AccessLog()) {
        std::istringstream fields(line);
        std::string method, uri;
        int status = 0;
        std::uint64_t bytes = 0;
        if (!(fields >> method >> uri >> status >> bytes)) continue;
        ++traffic.requests;
        traffic.bytes += bytes;
        if (uri.substr(0, uri.find('?')).ends_with(".version")) ++traffic.versionRequests;
        if (status >= 400) ++traffic.failures;
    }
    return traffic;
}

CdnTier::CdnTier(const std::filesystem::path& root, int edges, std::chrono::seconds versionLifetime,
                 std::filesystem::path templates) {
    _origin = std::make_unique<NginxServer>(NginxSite{templates / "origin.conf",
                                                      {{"ROOT", std::filesystem::absolute(root).string()},
                                                       {"VERSION_MAX_AGE", std::to_string(versionLifetime.count())}}});
    for (int edge = 0; edge < edges; ++edge) {
        const auto zone = "edge" + std::to_string(edge);
        auto server = std::make_unique<NginxServer>(NginxSite{
            templates / "edge.conf", {{"ORIGIN", "127.0.0.1:" + std::to_string(_origin->Port())}, {"ZONE", zone}}});
        _edges.push_back(std::move(server));
    }
}

std::filesystem::path CdnTier::DefaultTemplates() { return std::filesystem::path(KELVANE_SOURCE_TREE) / "docs/nginx"; }

std::string CdnTier::EdgeRoot(std::size_t index) const { return _edges[index]->Url(""); }

std::string CdnTier::OriginRoot() const { return _origin->Url(""); }

Traffic CdnTier::EdgeTraffic() const {
    Traffic all;
    for (const auto& edge : _edges) {
        const auto traffic = TrafficOf(*edge);
        all.requests += traffic.requests;
        all.bytes += traffic.bytes;
        all.versionRequests += traffic.versionRequests;
        all.failures += traffic.failures;
    }
    return all;
}

}  // namespace Kelvane::Testing
