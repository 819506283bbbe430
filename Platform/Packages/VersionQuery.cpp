#include "Platform/Packages/VersionQuery.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

std::string WithTimeTicks(std::string url, std::chrono::seconds freshnessStep,
                          std::chrono::system_clock::time_point now) {
    if (freshnessStep.count() < 0)
        throw ArgumentOutOfRangeException(
            "The freshness step of the version request is negative; use 0 for the exact time or a number of seconds.",
            "freshnessStep");
    auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(freshnessStep).count();
    if (step > 0) ticks -= ticks % step;
    url += url.find('?') == std::string::npos ? '?' : '&';
    return url + "t=" + std::to_string(ticks);
}

}  // namespace Kelvane::Packages
