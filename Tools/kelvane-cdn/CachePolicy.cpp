#include "CachePolicy.h"

#include <fmt/format.h>

namespace Kelvane::Cdn {

std::string CachePolicy::CacheControlFor(std::string_view fileName) const {
    if (fileName.ends_with(".bundle") || fileName.ends_with(".manifest"))
        return fmt::format("public, max-age={}, immutable", ImmutableLifetime.count());
    if (fileName.ends_with(".version"))
        return versionLifetime.count() > 0 ? fmt::format("public, max-age={}", versionLifetime.count())
                                           : std::string("no-cache");
    return "no-cache";
}

}  // namespace Kelvane::Cdn
