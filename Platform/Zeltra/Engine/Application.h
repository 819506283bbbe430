#pragma once
// The running application: version, platform, internet reachability, data paths, quitting.

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Zeltra/Engine/NetworkReachability.h"
#include "Platform/Zeltra/Engine/RuntimePlatform.h"

namespace Zeltra {

class Application {
public:
    Application() = delete;

    // The application's version string ("0.1.0" unless set).
    static const std::string& version();
    static void SetVersion(std::string version);

    // Detected from the build host (LinuxPlayer on Linux, OSXPlayer on macOS, WindowsPlayer on Windows,
    // Android on Android) unless overridden.
    static RuntimePlatform platform();
    static void SetPlatformOverride(std::optional<RuntimePlatform> platform);

    // Detected from the host's network interfaces on every call unless overridden: a non-loopback interface that
    // is up and running means the local network (a cellular one, e.g. "rmnet0", carrier data); none means not
    // reachable.
    static NetworkReachability internetReachability();
    static void SetReachabilityOverride(std::optional<NetworkReachability> reachability);

    // Where the application may write persistent data: $XDG_DATA_HOME/Kelvane, else ~/.local/share/Kelvane, else
    // the temporary directory's Kelvane; settable.
    static const std::filesystem::path& persistentDataPath();
    static void SetPersistentDataPath(std::filesystem::path path);

    // Asks the frame loop to end after the current frame; the first exit code asked for is kept.
    static void Quit(int exitCode = 0);
    static bool isQuitting() noexcept;
    static int exitCode() noexcept;
    // True while the engine runs (between Engine::Start and Engine::Shutdown).
    static bool isPlaying() noexcept;

private:
    friend class Engine;
    static void SetPlaying(bool playing) noexcept;
    // Clears the quit request, the overrides and the version.
    static void Reset();
};

}  // namespace Zeltra
