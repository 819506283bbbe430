// Where the package's files live on the server, and which version-request failures are the network's.

#include <algorithm>
#include <array>
#include <string_view>

#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::Core {

namespace {

// Tried in this order; a message containing any of them (lower-cased) is a network failure.
constexpr std::array<std::string_view, 17> NetworkFailureMarkers{
    "timedout",
    "timeout",
    "time out",
    "dns",
    "could not resolve host",
    "name or service not known",
    "connectfailed",
    "connection failed",
    "connection refused",
    "connection reset",
    "unreachable",
    "network",
    "host not found",
    "transfer too slow",  // a link that trickles (the transport's minimum rate)
    "https certificate",  // refused, as behind a captive portal: the recorded version may still start
    "404",
    "500",
};

// Culture-invariant lower-casing: ASCII letters only, every other byte (UTF-8 included) unchanged.
std::string ToLowerInvariant(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return text;
}

}  // namespace

// The result becomes a folder name in MainRemoteRoot, so changing a string here changes where on
// the server the files are looked for. The three WSA architectures share one folder, and a
// platform without its own case uses the engine's name for it.
std::string Bootstrap::GetPlatform() {
    using Zeltra::RuntimePlatform;
    const RuntimePlatform platform = Zeltra::Application::platform();
    switch (platform) {
        case RuntimePlatform::OSXPlayer: return "StandaloneOSX";
        case RuntimePlatform::WindowsPlayer: return "StandaloneWindows64";
        case RuntimePlatform::IPhonePlayer: return "iOS";
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::LinuxPlayer: return "StandaloneLinux64";
        case RuntimePlatform::WebGLPlayer: return "WebGL";
        case RuntimePlatform::WSAPlayerX86:
        case RuntimePlatform::WSAPlayerX64:
        case RuntimePlatform::WSAPlayerARM: return "WSAPlayer";
        case RuntimePlatform::PS4: return "PS4";
        case RuntimePlatform::XboxOne: return "XboxOne";
        case RuntimePlatform::tvOS: return "tvOS";
        case RuntimePlatform::Switch: return "Switch";
        case RuntimePlatform::GameCoreXboxSeries: return "GameCoreXboxSeries";
        case RuntimePlatform::PS5: return "PS5";
        case RuntimePlatform::VisionOS: return "VisionOS";
        default: return std::string(Zeltra::PlatformName(platform));
    }
}

bool Bootstrap::ShouldFallbackToOffline(const std::string& error) {
    // Checked before the text, so a device without a network falls back whatever the error says,
    // even when it is empty.
    if (Zeltra::Application::internetReachability() == Zeltra::NetworkReachability::NotReachable) return true;
    if (error.empty()) return false;
    // The markers are written in lower case, so the message must be lowered before the search:
    // "Connection Refused" becomes "connection refused" and matches, while a message with none of
    // the markers returns false and the update fails with it.
    const std::string lowered = ToLowerInvariant(error);
    return std::any_of(NetworkFailureMarkers.begin(), NetworkFailureMarkers.end(),
                       [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

std::string Bootstrap::MainRemoteRoot(const std::string& defaultHostServer, const std::string& packageName) {
    // The empty test must come first, since back() on an empty string is undefined. "host/cdn" and
    // "host/cdn/" both give "host/cdn/Android/Main" for package "Main" on Android. The result has
    // no closing slash, because RemoteServices adds one before the file name.
    const bool endsWithSlash = !defaultHostServer.empty() && defaultHostServer.back() == '/';
    return defaultHostServer + (endsWithSlash ? "" : "/") + GetPlatform() + "/" + packageName;
}

}  // namespace Kelvane::Core
