// Reads arbitrary text as a key configuration of each scheme. Only the reader's documented errors may come out
// (InvalidOperationException, with the parse errors under it); a key configuration it accepts must encrypt and
// decrypt a buffer back to itself. Anything else, and every crash on nesting, fails the run.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Runtime/Encrypt/Schemes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& scheme : Kelvane::Core::Encrypt::Schemes()) {
        try {
            const auto cipher = Kelvane::Core::Encrypt::ParseKeyConfiguration(scheme, text, "fuzz.asset.json");
            const std::vector<std::uint8_t> plain(data, data + size);
            if (cipher.decrypt(cipher.encrypt(plain)) != plain) __builtin_trap();
        } catch (const Kelvane::InvalidOperationException& error) {
            // Messages stay bounded whatever the input holds.
            if (error.Message().size() > 2 * size + 1024) __builtin_trap();
        }
    }
    return 0;
}
