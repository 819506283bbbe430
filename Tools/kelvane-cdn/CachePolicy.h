#pragma once
// The Cache-Control a package file is served with. Bundles (named by their content) and manifests (named by their
// version) never change under their names: a year, immutable. The version file changes in place when a version is
// published: a short lifetime, so caches between the players and the server pass a new version on within it.
// Anything else is revalidated each time.

#include <chrono>
#include <string>
#include <string_view>

namespace Kelvane::Cdn {

struct CachePolicy {
    static constexpr std::chrono::seconds DefaultVersionLifetime{60};
    static constexpr std::chrono::seconds ImmutableLifetime{365L * 24 * 3600};

    // How long caches may keep a version file (0: every request asks the server).
    std::chrono::seconds versionLifetime = DefaultVersionLifetime;

    // The header's value for a file of this name.
    std::string CacheControlFor(std::string_view fileName) const;
};

}  // namespace Kelvane::Cdn
