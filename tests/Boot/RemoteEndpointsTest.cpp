// The server layout's platform folders, the remote roots and the classification of version-request failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Zeltra/Engine/Application.h"
#include "tests/Support/TestDriver.h"
#include "Runtime/Bootstrap.h"

namespace {

using Kelvane::Core::Bootstrap;
using Zeltra::NetworkReachability;
using Zeltra::RuntimePlatform;

// Checks the address and fallback rules of the start sequence without any network. Each test sets
// the platform or reachability through the application's overrides, calls the static Bootstrap
// function and compares its answer with a literal value. The overrides are shared state, so the
// driver in the fixture must exist for the whole test.
class RemoteEndpointsTest : public ::testing::Test {
protected:
    Zeltra::TestDriver driver;  // resets the platform and reachability overrides before and after
};

TEST_F(RemoteEndpointsTest, PlatformFolderOfEveryRunningPlatform) {
    // The mapping is not one-to-one: the three WSA processor variants share a single folder. The
    // folder is also not simply the engine's name, since WindowsPlayer maps to
    // StandaloneWindows64.
    const std::vector<std::pair<RuntimePlatform, std::string>> cases{
        {RuntimePlatform::OSXPlayer, "StandaloneOSX"},
        {RuntimePlatform::WindowsPlayer, "StandaloneWindows64"},
        {RuntimePlatform::IPhonePlayer, "iOS"},
        {RuntimePlatform::Android, "Android"},
        {RuntimePlatform::LinuxPlayer, "StandaloneLinux64"},
        {RuntimePlatform::WebGLPlayer, "WebGL"},
        {RuntimePlatform::WSAPlayerX86, "WSAPlayer"},
        {RuntimePlatform::WSAPlayerX64, "WSAPlayer"},
        {RuntimePlatform::WSAPlayerARM, "WSAPlayer"},
        {RuntimePlatform::PS4, "PS4"},
        {RuntimePlatform::XboxOne, "XboxOne"},
        {RuntimePlatform::tvOS, "tvOS"},
        {RuntimePlatform::Switch, "Switch"},
        {RuntimePlatform::GameCoreXboxSeries, "GameCoreXboxSeries"},
        {RuntimePlatform::PS5, "PS5"},
        {RuntimePlatform::VisionOS, "VisionOS"},
        // Any other platform: the engine's own name.
        {RuntimePlatform::OSXEditor, "OSXEditor"},
        {RuntimePlatform::LinuxEditor, "LinuxEditor"},
        {RuntimePlatform::GameCoreXboxOne, "GameCoreXboxOne"},
        {RuntimePlatform::LinuxServer, "LinuxServer"},
    };
    for (const auto& [platform, folder] : cases) {
        // GetPlatform takes no argument and reads the running platform, so the override must be
        // set before each call.
        Zeltra::Application::SetPlatformOverride(platform);
        EXPECT_EQ(Bootstrap::GetPlatform(), folder) << Zeltra::PlatformName(platform);
    }
}

TEST_F(RemoteEndpointsTest, MainRootHasExactlyOneSlashAfterTheHost) {
    // Fixes the folder part to "Android", so the expected addresses do not depend on the machine
    // that runs the test.
    Zeltra::Application::SetPlatformOverride(RuntimePlatform::Android);
    // The host setting may end with a slash or not. Both forms must give the same shape of host,
    // platform folder and package name, with no doubled or missing slash.
    EXPECT_EQ(Bootstrap::MainRemoteRoot("http://127.0.0.1/", "main"), "http://127.0.0.1/Android/main");
    EXPECT_EQ(Bootstrap::MainRemoteRoot("http://cdn.test/game", "main"), "http://cdn.test/game/Android/main");
    // A different package name changes only the last part of the address.
    EXPECT_EQ(Bootstrap::MainRemoteRoot("http://cdn.test/game/", "dlc"), "http://cdn.test/game/Android/dlc");
}

TEST_F(RemoteEndpointsTest, NetworkFailuresAreRecognisedByTheirMarkers) {
    using enum NetworkReachability;
    struct Case {
        NetworkReachability reachability;
        std::string error;
        bool fallback;
    };
    const std::vector<Case> cases{
        {NotReachable, "", true},
        {NotReachable, "HTTP 403 Forbidden for http://cdn.test/v", true},
        {ReachableViaLocalAreaNetwork, "", false},
        {ReachableViaLocalAreaNetwork, "HTTP 403 Forbidden for http://cdn.test/v", false},
        {ReachableViaLocalAreaNetwork, "Request TIMEDOUT", true},
        {ReachableViaLocalAreaNetwork, "Timeout was reached", true},
        {ReachableViaCarrierDataNetwork, "the server did not answer in time: TIME OUT", true},
        {ReachableViaLocalAreaNetwork, "DNS lookup failed", true},
        {ReachableViaLocalAreaNetwork, "Could not resolve host: cdn.test", true},
        {ReachableViaLocalAreaNetwork, "getaddrinfo: Name or service not known", true},
        {ReachableViaLocalAreaNetwork, "ConnectFailed", true},
        {ReachableViaLocalAreaNetwork, "Connection failed", true},
        {ReachableViaLocalAreaNetwork, "Failed to connect to 127.0.0.1 port 1: Connection refused", true},
        {ReachableViaLocalAreaNetwork, "Recv failure: Connection reset by peer", true},
        {ReachableViaLocalAreaNetwork, "Network is unreachable", true},
        {ReachableViaLocalAreaNetwork, "no network", true},
        {ReachableViaLocalAreaNetwork, "Host not found", true},
        {ReachableViaCarrierDataNetwork,
         "Transfer too slow: fewer than 64 bytes a second for 30 seconds from cdn.test for https://cdn.test/v", true},
        {ReachableViaCarrierDataNetwork,
         "The HTTPS certificate of cdn.test was refused (SSL certificate problem: unable to get local issuer "
         "certificate); the server needs ... for https://cdn.test/v",
         true},
        {ReachableViaLocalAreaNetwork, "HTTP 404 Not Found for http://cdn.test/v", true},
        {ReachableViaLocalAreaNetwork, "HTTP 500 Internal Server Error for http://cdn.test/v", true},
        // "404" and "500" match these digits anywhere, a port or a size too.
        {ReachableViaLocalAreaNetwork, "HTTP 403 Forbidden for http://cdn.test:8500/v", true},
        {ReachableViaLocalAreaNetwork, "manifest of 14045 bytes is corrupt", true},
        {ReachableViaLocalAreaNetwork, "manifest hash mismatch", false},
        // Lower-casing is culture-invariant: non-ASCII text is left as it is.
        {ReachableViaLocalAreaNetwork, "超时 ÉCHEC", false},
    };
    for (const auto& [reachability, error, fallback] : cases) {
        Zeltra::Application::SetReachabilityOverride(reachability);
        EXPECT_EQ(Bootstrap::ShouldFallbackToOffline(error), fallback) << '"' << error << '"';
    }
}

}  // namespace
