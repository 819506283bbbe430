#include "Platform/Zeltra/Engine/RuntimePlatform.h"

namespace Zeltra {

std::string_view PlatformName(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::OSXEditor: return "OSXEditor";
        case RuntimePlatform::OSXPlayer: return "OSXPlayer";
        case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
        case RuntimePlatform::WindowsEditor: return "WindowsEditor";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
        case RuntimePlatform::LinuxEditor: return "LinuxEditor";
        case RuntimePlatform::WebGLPlayer: return "WebGLPlayer";
        case RuntimePlatform::WSAPlayerX86: return "WSAPlayerX86";
        case RuntimePlatform::WSAPlayerX64: return "WSAPlayerX64";
        case RuntimePlatform::WSAPlayerARM: return "WSAPlayerARM";
        case RuntimePlatform::PS4: return "PS4";
        case RuntimePlatform::XboxOne: return "XboxOne";
        case RuntimePlatform::tvOS: return "tvOS";
        case RuntimePlatform::Switch: return "Switch";
        case RuntimePlatform::GameCoreXboxSeries: return "GameCoreXboxSeries";
        case RuntimePlatform::GameCoreXboxOne: return "GameCoreXboxOne";
        case RuntimePlatform::PS5: return "PS5";
        case RuntimePlatform::EmbeddedLinuxArm64: return "EmbeddedLinuxArm64";
        case RuntimePlatform::EmbeddedLinuxX64: return "EmbeddedLinuxX64";
        case RuntimePlatform::LinuxServer: return "LinuxServer";
        case RuntimePlatform::WindowsServer: return "WindowsServer";
        case RuntimePlatform::OSXServer: return "OSXServer";
        case RuntimePlatform::VisionOS: return "VisionOS";
    }
    return "Unknown";
}

}  // namespace Zeltra
