// The launcher's configuration file: any text either loads or is refused with the system's own error kinds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "App/BootSettings.h"
#include "Platform/Errors/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Kelvane::App::BootSettings settings;
    try {
        settings.LoadText(text, "fuzz/launcher.json");
    } catch (const Kelvane::Exception&) {
        // refused with a message: fine
    }
    return 0;
}
