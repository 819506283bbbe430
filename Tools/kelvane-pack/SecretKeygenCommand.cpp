// kelvane-pack secret-keygen --static FILE --dynamic FILE: the code-protection runtime's two keys, random bytes.
// The static key becomes the launcher's built-in resource Shadrel/StaticSecretKey, the dynamic key the package
// asset at the boot setting dynamicSecretKeyPath.

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>

#include "PackCommand.h"
#include "Runtime/Encrypt/Shared/CryptoUtils.h"
#include "SecretFile.h"

namespace Kelvane::Pack {

namespace {

struct SecretKeygenOptions {
    std::filesystem::path staticKey;
    std::filesystem::path dynamicKey;
    int length = 32;
    bool force = false;
};

void RunSecretKeygen(const SecretKeygenOptions& options) {
    if (options.length < 16 || options.length > 4096) {
        throw CommandError(fmt::format("--length {} is outside 16..4096 bytes", options.length));
    }
    for (const auto& file : {options.staticKey, options.dynamicKey}) {
        // Everything protected under a replaced key becomes unreadable, so never replace one silently.
        if (!options.force && std::filesystem::exists(file)) {
            throw CommandError(fmt::format("'{}' exists; refusing to overwrite a key (use --force)", file.string()));
        }
    }
    if (std::filesystem::absolute(options.staticKey) == std::filesystem::absolute(options.dynamicKey)) {
        throw CommandError("--static and --dynamic name the same file; the two keys must differ");
    }
    using Core::Encrypt::Shared::CryptoUtils;
    WriteSecretFile(options.staticKey, CryptoUtils::GenerateRandomBytes(options.length));
    WriteSecretFile(options.dynamicKey, CryptoUtils::GenerateRandomBytes(options.length));
    fmt::print("static key:  {} (built-in resource Shadrel/StaticSecretKey)\ndynamic key: {} (package asset at "
               "dynamicSecretKeyPath)\nboth {} random bytes; keep them secret\n",
               options.staticKey.string(), options.dynamicKey.string(), options.length);
}

void AddSecretKeygen(CLI::App& app) {
    auto options = std::make_shared<SecretKeygenOptions>();
    CLI::App* command = app.add_subcommand(
        "secret-keygen", "Make the code-protection runtime's static and dynamic keys (random bytes, mode 0600)");
    command->add_option("--static", options->staticKey, "Static key file to write")->required();
    command->add_option("--dynamic", options->dynamicKey, "Dynamic key file to write")->required();
    command->add_option("--length", options->length, "Bytes per key (16..4096, default 32)");
    command->add_flag("--force", options->force, "Overwrite existing key files");
    command->callback([options] { RunSecretKeygen(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddSecretKeygen);

}  // namespace

}  // namespace Kelvane::Pack
