#pragma once
// What a failed request to the package server says, read from the transport's words in its error ("Could not
// resolve host", "Connection refused", "HTTP 404 Not Found for <url>", "Timeout was reached"): the kind, the HTTP
// status and the URL, for the player's cause line and the log.

#include <string>

namespace Kelvane::Core::Update {

struct RequestFailure {
    enum class Kind { Offline, HostNotFound, ConnectionRefused, HttpStatus, Timeout, Other };

    Kind kind = Kind::Other;
    std::string status;  // "HTTP 404 Not Found"; empty when no HTTP answer came
    std::string url;     // the first URL the error names, without its query; empty when it names none
    std::string error;   // the error itself

    // `deviceOffline`: the device has no network interface up (nothing was asked of a server).
    static RequestFailure Of(std::string error, bool deviceOffline = false);

    // One line for the player: what went wrong, with the URL, and what to check. `packageName` is the package the
    // request was for; `fileWhat` names the file asked for ("the version file").
    std::string CauseLine(const std::string& packageName, const std::string& fileWhat) const;
    // "URL <url>, status <status or 'no HTTP answer'>, error: <error>" for the log.
    std::string LogText() const;
};

}  // namespace Kelvane::Core::Update
