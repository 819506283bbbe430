#pragma once
// The platforms the engine runs on: its players and its editors.

#include <string_view>

namespace Zeltra {

enum class RuntimePlatform {
    OSXEditor,
    OSXPlayer,
    WindowsPlayer,
    WindowsEditor,
    IPhonePlayer,
    Android,
    LinuxPlayer,
    LinuxEditor,
    WebGLPlayer,
    WSAPlayerX86,
    WSAPlayerX64,
    WSAPlayerARM,
    PS4,
    XboxOne,
    tvOS,
    Switch,
    GameCoreXboxSeries,
    GameCoreXboxOne,
    PS5,
    EmbeddedLinuxArm64,
    EmbeddedLinuxX64,
    LinuxServer,
    WindowsServer,
    OSXServer,
    VisionOS,
};

// The engine's own name of a platform ("LinuxPlayer", "OSXEditor", ...).
std::string_view PlatformName(RuntimePlatform platform);

}  // namespace Zeltra
