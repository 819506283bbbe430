#pragma once
// Limits every transfer of an HttpClient obeys.

#include <cstddef>
#include <string>

namespace Kelvane::Net {

struct HttpSettings {
    // Seconds to wait for a connection to be set up.
    int connectTimeoutSeconds = 15;
    // A transfer that receives no byte for this long fails with a timeout.
    int stallSeconds = 20;
    // Transfers running at the same time; later requests wait in order. 0: no limit.
    std::size_t maxConcurrentTransfers = 10;
    // Bytes of one download that may wait for the disk before its transfer pauses.
    std::size_t diskQueueBytes = std::size_t{8} << 20;
    // Redirects followed before a request fails.
    int maxRedirects = 5;
    // PEM file of the certificate authorities HTTPS servers are checked against; empty: the system's store.
    std::string caBundle;
    // Largest body a fetch into memory accepts.
    std::size_t maxMemoryBodyBytes = std::size_t{64} << 20;
};

}  // namespace Kelvane::Net
