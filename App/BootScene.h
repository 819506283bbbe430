#pragma once
// The boot scene, built in code: the loading screen's five widgets and the boot component wired to them.
//
//   Canvas/Version        Text     version line
//   Canvas/Status         Text     current stage
//   Canvas/Progress       Text     percentage
//   Canvas/ProgressBar    Slider   progress
//   Canvas/Start          Button   start button (caption "Canvas/Start/Text")
//   Bootstrap             Bootstrap
//   ZeltraCDNConfig       BootstrapZeltraCDNConfig (the application's CDN configuration)

#include <functional>
#include <string>

namespace Kelvane::Core {
class Bootstrap;
}

namespace Kelvane::App {

class BootScene {
public:
    static constexpr const char* Name = "Boot";

    // Registers the scene; `configure` sets the boot component's settings each time the scene is built.
    static void Register(std::function<void(Core::Bootstrap&)> configure = {});
};

}  // namespace Kelvane::App
