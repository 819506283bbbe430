#pragma once
// The cache-defeating query of the version request: "t=<milliseconds since the epoch>" rounded down to the freshness
// step, so every start within one step asks the same URL. A cache between the players and the server (a CDN edge)
// then answers all starts of a step from one request to the server, and a start a full step after a publish asks a
// URL no cache has seen. A step of 0 sends the exact time: every start is a request to the server.

#include <chrono>
#include <string>

namespace Kelvane::Packages {

// `url` with "t=<ticks>" appended ('?' or '&' as the URL needs). Raises ArgumentOutOfRangeException for a negative
// step.
std::string WithTimeTicks(std::string url, std::chrono::seconds freshnessStep,
                          std::chrono::system_clock::time_point now);

}  // namespace Kelvane::Packages
