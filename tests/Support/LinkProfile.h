#pragma once
// The simulated link of tests/link-profile as an object: made by the constructor, taken down by the destructor
// (also when the test fails). On `loopback` both sides are this host; on `4g` and `weak-3g` the server side and
// the client side are network namespaces of their own, joined by a link that delays, limits and drops.
//
// A machine that cannot make the namespaces makes the constructor throw with the script's reason: a test over
// a simulated link fails there, never passes without it.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {

class LinkProfile {
public:
    // `profile`: loopback, 4g or weak-3g. Throws std::runtime_error when the link cannot be made.
    explicit LinkProfile(std::string profile);
    ~LinkProfile();
    LinkProfile(const LinkProfile&) = delete;
    LinkProfile& operator=(const LinkProfile&) = delete;

    const std::string& Profile() const noexcept { return _profile; }
    // False for loopback.
    bool Simulated() const noexcept { return !_clientNamespace.empty(); }
    const std::string& ClientNamespace() const noexcept { return _clientNamespace; }
    const std::string& ServerNamespace() const noexcept { return _serverNamespace; }
    const std::string& ClientAddress() const noexcept { return _clientAddress; }
    const std::string& ServerAddress() const noexcept { return _serverAddress; }

    // `command` (program first) run on that side: "ip netns exec <namespace>" before it, nothing on loopback.
    std::vector<std::string> OnClient(std::vector<std::string> command) const;
    std::vector<std::string> OnServer(std::vector<std::string> command) const;

    // The median time a TCP connection to `url` takes from the client side, in milliseconds: one round trip.
    double ConnectMilliseconds(const std::string& url, int count = 5) const;
    // The client's address taken away and given back, as when a phone changes networks.
    void DropClientAddress() const;
    void RestoreClientAddress() const;

    // The script, for a test that runs it directly.
    static std::filesystem::path Script();

private:
    std::string Run(const std::vector<std::string>& arguments) const;

    std::string _profile;
    std::string _name;
    TempDirectory _directory{"kelvane-link"};
    std::string _clientNamespace;
    std::string _serverNamespace;
    std::string _clientAddress;
    std::string _serverAddress;
};

// Test certificates made by the script with openssl for `hosts`: the test CA, a server certificate it signed, one
// from another CA and an expired one, each with its key.
struct TestCertificates {
    explicit TestCertificates(const std::vector<std::string>& hosts);

    std::filesystem::path Ca() const { return _directory / "ca.pem"; }
    std::filesystem::path Certificate(const std::string& which = "server") const {
        return _directory / (which + ".pem");
    }
    std::filesystem::path Key(const std::string& which = "server") const { return _directory / (which + ".key"); }

private:
    TempDirectory _directory{"kelvane-certs"};
};

// This thread in another network namespace for as long as the scope lives; threads it starts meanwhile (an HTTP
// client's transport thread) stay there. Throws std::runtime_error when the namespace cannot be entered.
class NetworkNamespaceScope {
public:
    explicit NetworkNamespaceScope(const std::string& name);
    ~NetworkNamespaceScope();
    NetworkNamespaceScope(const NetworkNamespaceScope&) = delete;
    NetworkNamespaceScope& operator=(const NetworkNamespaceScope&) = delete;

private:
    int _previous = -1;
};

}  // namespace Kelvane::Testing
