// kelvane-pack secret-keygen --static FILE --dynamic FILE: the code-protection runtime's two keys, random bytes.
// The static key becomes the launcher's built-in resource Shadrel/StaticSecretKey, the dynamic key the package
// asset at the boot setting dynamicSecretKeyPath.

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>

#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Runtime/Encrypt/Shared/CryptoUtils.h"
#include "SameFile.h"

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
    RefuseOverlaps({{"--static", options.staticKey}, {"--dynamic", options.dynamicKey}});
    using Core::Encrypt::Shared::CryptoUtils;
    const auto staticKey = CryptoUtils::GenerateRandomBytes(options.length);
    const auto dynamicKey = CryptoUtils::GenerateRandomBytes(options.length);
    // Both keys or neither, readable by their owner only.
    const Zeltra::AtomicFile::File files[] = {
        {options.staticKey, staticKey, Zeltra::AtomicFile::Permissions::OwnerOnly},
        {options.dynamicKey, dynamicKey, Zeltra::AtomicFile::Permissions::OwnerOnly},
    };
    try {
        Zeltra::AtomicFile::WriteAll(files);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot write the keys (neither key was written): {}", e.Message()));
    }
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
