#pragma once
// How the device can reach the internet.

namespace Zeltra {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

}  // namespace Zeltra
