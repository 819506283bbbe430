#include "tests/Support/LinkProfile.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "tests/Support/RunProgram.h"

namespace Kelvane::Testing {

namespace {

constexpr const char* kIp = "/usr/sbin/ip";

std::vector<std::string> InNamespace(const std::string& name, std::vector<std::string> command) {
    if (name.empty()) return command;
    command.insert(command.begin(), {kIp, "netns", "exec", name});
    return command;
}

constexpr const char* kNamePrefix = "kl";

// A name no other link of this machine has: the process and a count.
std::string UniqueName() {
    static std::atomic<unsigned> counter{0};
    return kNamePrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Links left by test processes that are gone (killed before their destructors ran) are taken down.
void TakeDownLeftovers() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(kNamePrefix) || !name.ends_with("-c")) continue;
        const auto prefix = std::string_view(kNamePrefix).size();
        const auto pid = name.substr(prefix, name.find('-') - prefix);
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        if (std::filesystem::exists("/proc/" + pid)) continue;
        const TempDirectory nowhere{"kelvane-link-leftover"};
        RunProgram(LinkProfile::Script().string(), {"down", name.substr(0, name.size() - 2), nowhere.path().string()});
    }
}

}  // namespace

std::filesystem::path LinkProfile::Script() { return KELVANE_LINK_PROFILE; }

LinkProfile::LinkProfile(std::string profile) : _profile(std::move(profile)), _name(UniqueName()) {
    if (_profile != "loopback") TakeDownLeftovers();
    std::istringstream lines(Run({"up", _profile, _name, _directory.path().string()}));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const auto key = line.substr(0, equals);
        auto value = line.substr(equals + 1);
        if (key == "CLIENT_NS") _clientNamespace = value;
        if (key == "SERVER_NS") _serverNamespace = value;
        if (key == "CLIENT_ADDR") _clientAddress = value;
        if (key == "SERVER_ADDR") _serverAddress = value;
    }
    if (_serverAddress.empty()) throw std::runtime_error("link-profile up " + _profile + " printed no addresses");
}

LinkProfile::~LinkProfile() {
    if (Simulated()) RunProgram(Script().string(), {"down", _name, _directory.path().string()});
}

std::string LinkProfile::Run(const std::vector<std::string>& arguments) const {
    const auto result = RunProgram(Script().string(), arguments);
    if (result.exitCode != 0) {
        throw std::runtime_error("the " + _profile + " link could not be made: " + result.output);
    }
    return result.output;
}

std::vector<std::string> LinkProfile::OnClient(std::vector<std::string> command) const {
    return InNamespace(_clientNamespace, std::move(command));
}

std::vector<std::string> LinkProfile::OnServer(std::vector<std::string> command) const {
    return InNamespace(_serverNamespace, std::move(command));
}

double LinkProfile::ConnectMilliseconds(const std::string& url, int count) const {
    const auto name = Simulated() ? _name : std::string("none");
    return std::stod(Run({"rtt", name, url, std::to_string(count)}));
}

void LinkProfile::DropClientAddress() const { Run({"addr-drop", _name}); }

void LinkProfile::RestoreClientAddress() const { Run({"addr-restore", _name}); }

TestCertificates::TestCertificates(const std::vector<std::string>& hosts) {
    std::vector<std::string> arguments{"certs", _directory.path().string()};
    arguments.insert(arguments.end(), hosts.begin(), hosts.end());
    const auto result = RunProgram(LinkProfile::Script().string(), arguments);
    if (result.exitCode != 0) throw std::runtime_error("the test certificates could not be made: " + result.output);
}

NetworkNamespaceScope::NetworkNamespaceScope(const std::string& name) {
    _previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = _previous >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
    if (!entered) {
        if (_previous >= 0) ::close(_previous);
        throw std::runtime_error("could not enter the network namespace " + name);
    }
}

NetworkNamespaceScope::~NetworkNamespaceScope() {
    ::setns(_previous, CLONE_NEWNET);
    ::close(_previous);
}

}  // namespace Kelvane::Testing
