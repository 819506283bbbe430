#pragma once
// The launcher's native modules for game code: Kelvane.Bootstrap (NativeBootstrap.cpp) and Kelvane.Pellix
// (NativePellix.cpp). The launcher adds them to the interpreter's native modules before it loads the game's
// metadata; kelvane-pack adds them before it writes declarations. Once per process; later calls do nothing.

namespace Kelvane::Core {

void RegisterScriptBindings();

}  // namespace Kelvane::Core
