#pragma once
// Ports on 127.0.0.1 for test servers.

namespace Kelvane::Testing {

// A port that was free a moment ago; nothing listens on it after the call (until someone binds it).
int UnusedLoopbackPort();

// True once something accepts TCP connections on 127.0.0.1:port.
bool AcceptsConnections(int port);

}  // namespace Kelvane::Testing
