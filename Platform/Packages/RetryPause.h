#pragma once
// The pause a package's downloader takes before trying a failed bundle again: a server that is gone for a while
// (an address that changed, a restart, an overloaded edge) is not asked again and again within milliseconds, and
// many players that lost the same server do not all come back in the same instant.

#include <algorithm>
#include <chrono>

namespace Kelvane::Packages {

struct RetryPause {
    // Before the second try; each later pause doubles, up to `longest`. Zero: every next try at once.
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{4000};
    // Each pause is lengthened by a random share of itself of up to this much (0.25: up to a quarter).
    double jitter = 0.25;

    // The pause after `triesMade` tries (at least 1) have failed; `random` is in [0, 1).
    std::chrono::milliseconds After(int triesMade, double random) const {
        if (first.count() <= 0) return std::chrono::milliseconds{0};
        auto pause = first;
        for (int doubling = 1; doubling < triesMade && pause < longest; ++doubling) pause *= 2;
        pause = std::min(pause, std::max(first, longest));
        const auto extra = static_cast<double>(pause.count()) * std::clamp(jitter, 0.0, 1.0) * random;
        return pause + std::chrono::milliseconds(static_cast<std::int64_t>(extra));
    }
};

}  // namespace Kelvane::Packages
