#include "Platform/Zeltra/Engine/Application.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace Zeltra {

namespace {

constexpr const char* DefaultVersion = "0.1.0";

struct AppState {
    std::string version = DefaultVersion;
    std::optional<RuntimePlatform> platformOverride;
    std::optional<NetworkReachability> reachabilityOverride;
    std::filesystem::path persistentDataPath;
    bool quitting = false;
    int exitCode = 0;
    bool playing = false;
};

AppState& State() {
    static AppState state;
    return state;
}

constexpr RuntimePlatform HostPlatform() {
#if defined(__ANDROID__)
    return RuntimePlatform::Android;
#elif defined(__APPLE__)
    return RuntimePlatform::OSXPlayer;
#elif defined(_WIN32)
    return RuntimePlatform::WindowsPlayer;
#else
    return RuntimePlatform::LinuxPlayer;
#endif
}

// Interface names of cellular data links on the mobile platforms.
bool IsCellular(std::string_view name) {
    constexpr std::array prefixes{std::string_view("rmnet"), std::string_view("ccmni"),    std::string_view("pdp_ip"),
                                  std::string_view("wwan"),  std::string_view("v4-rmnet"), std::string_view("radio")};
    for (const auto prefix : prefixes) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

NetworkReachability DetectReachability() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return NetworkReachability::NotReachable;
    bool carrier = false;
    bool local = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) continue;
        const auto family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const auto flags = entry->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
        if (IsCellular(entry->ifa_name)) {
            carrier = true;
        } else {
            local = true;
        }
    }
    ::freeifaddrs(interfaces);
    if (local) return NetworkReachability::ReachableViaLocalAreaNetwork;
    if (carrier) return NetworkReachability::ReachableViaCarrierDataNetwork;
    return NetworkReachability::NotReachable;
}

std::filesystem::path DefaultPersistentDataPath() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0')
        return std::filesystem::path(data) / "Kelvane";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".local" / "share" / "Kelvane";
    std::error_code ignored;
    return std::filesystem::temp_directory_path(ignored) / "Kelvane";
}

}  // namespace

const std::string& Application::version() { return State().version; }

void Application::SetVersion(std::string version) { State().version = std::move(version); }

RuntimePlatform Application::platform() { return State().platformOverride.value_or(HostPlatform()); }

void Application::SetPlatformOverride(std::optional<RuntimePlatform> platform) { State().platformOverride = platform; }

NetworkReachability Application::internetReachability() {
    if (const auto overridden = State().reachabilityOverride) return *overridden;
    return DetectReachability();
}

void Application::SetReachabilityOverride(std::optional<NetworkReachability> reachability) {
    State().reachabilityOverride = reachability;
}

const std::filesystem::path& Application::persistentDataPath() {
    auto& state = State();
    if (state.persistentDataPath.empty()) state.persistentDataPath = DefaultPersistentDataPath();
    return state.persistentDataPath;
}

void Application::SetPersistentDataPath(std::filesystem::path path) { State().persistentDataPath = std::move(path); }

void Application::Quit(int exitCode) {
    auto& state = State();
    if (state.quitting) return;
    state.quitting = true;
    state.exitCode = exitCode;
}

bool Application::isQuitting() noexcept { return State().quitting; }

int Application::exitCode() noexcept { return State().exitCode; }

bool Application::isPlaying() noexcept { return State().playing; }

void Application::SetPlaying(bool playing) noexcept { State().playing = playing; }

void Application::Reset() {
    auto& state = State();
    const auto persistent = state.persistentDataPath;
    state = AppState{};
    state.persistentDataPath = persistent;
}

}  // namespace Zeltra
