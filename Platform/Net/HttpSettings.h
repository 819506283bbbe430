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
    // A transfer that receives fewer than `minBytesPerSecond` on average over `minRateWindowSeconds` is given up
    // (TransferErrorKind::TooSlow): a server that trickles is left for a retry or the fallback. The default is
    // far below what one of 64 streams gets on a 2 Mbit/s link. 0: no minimum.
    std::size_t minBytesPerSecond = 64;
    int minRateWindowSeconds = 30;
    // Transfers to one server running at the same time while it is not known to multiplex: over HTTP/1.1 each
    // has a connection of its own. Later requests wait in order. 0: no limit.
    std::size_t maxConcurrentTransfers = 10;
    // Transfers to one server at the same time once its connection multiplexes (HTTP/2): streams that share one
    // connection. Sized for latency: each round trip carries this many requests. 0: no limit.
    std::size_t maxStreamsInFlight = 64;
    // Bytes of one download that may wait for the disk before its transfer pauses.
    std::size_t diskQueueBytes = std::size_t{8} << 20;
    // TCP Fast Open: once a server has given this network a cookie (the kernel keeps it per network namespace,
    // across processes), a new connection carries the first bytes (the TLS ClientHello) in its SYN, which saves the
    // round trip of the TCP handshake. Without a cookie, or with a server or path that refuses it, the kernel makes
    // the ordinary handshake, so it is on by default.
    bool tcpFastOpen = true;
    // Redirects followed before a request fails.
    int maxRedirects = 5;
    // PEM file of the certificate authorities HTTPS servers are checked against; empty: the system's store. A
    // certificate they did not sign, an expired one or one for another host fails (TransferErrorKind::Certificate).
    std::string caBundle;
    // Largest body a fetch into memory accepts.
    std::size_t maxMemoryBodyBytes = std::size_t{64} << 20;
};

}  // namespace Kelvane::Net
