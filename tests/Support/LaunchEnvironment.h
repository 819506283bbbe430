#pragma once
// The engine's process-wide state pointed at one test's directory, as a launch on a networked Linux player sees
// it: the given built-in resources, persistent data and player preferences (emptied) and the built-in package
// root under the directory, and no message box template left over from an earlier case.

#include <filesystem>

#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/Misc/MessageBox.h"

namespace Kelvane::Testing {

inline void PointTheLaunchAt(const std::filesystem::path& resources, const std::filesystem::path& directory) {
    Zeltra::Resources::SetRoot(resources);
    Kelvane::Core::Misc::MessageBox::ReleaseTemplate();
    Zeltra::Application::SetPersistentDataPath(directory / "data");
    Kelvane::Packages::PackageManagerSettings::SetDefaultBuiltinRoot(directory / "builtin");
    Zeltra::PlayerPrefs::SetFile(directory / "data" / "PlayerPrefs.json");
    Zeltra::PlayerPrefs::DeleteAll();
    Zeltra::Application::SetPlatformOverride(Zeltra::RuntimePlatform::LinuxPlayer);
    Zeltra::Application::SetReachabilityOverride(Zeltra::NetworkReachability::ReachableViaLocalAreaNetwork);
}

}  // namespace Kelvane::Testing
