// The launcher's configuration file: any text either loads or is refused with the system's own error kinds, and
// the message of a refusal stays bounded whatever the text holds (it is shown in the boot dialog and the log).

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
    } catch (const Kelvane::Exception& error) {
        if (error.Message().size() > 2 * size + 1024) __builtin_trap();
    }
    return 0;
}
