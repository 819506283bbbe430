// kelvane-pack keygen --scheme {xor,aes,chacha20} --out FILE [--force]
// Writes a key configuration with fresh random key material, to be placed in the built-in resources at
// EncryptConfigs/<class name>.asset.json. The file is a secret: created with mode 0600, and a replaced file keeps
// only the owner bits of its mode. An existing file is replaced only with --force: files encrypted under the old
// key could no longer be decrypted.

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "SchemeCipher.h"

namespace Kelvane::Pack {

namespace {

struct KeygenOptions {
    std::string scheme;
    std::filesystem::path out;
    bool force = false;
};

void AddKeygen(CLI::App& app) {
    auto options = std::make_shared<KeygenOptions>();
    auto* command = app.add_subcommand("keygen", "Write a key configuration with fresh random key material");
    command->add_option("--scheme", options->scheme, "Cipher scheme")->required()->check(SchemeCipher::SchemeCheck());
    command->add_option("--out", options->out, "Key configuration file to write (a secret, mode 0600)")->required();
    command->add_flag("--force", options->force, "Replace an existing key configuration file");
    command->callback([options] {
        Zeltra::AtomicFile::RemoveStaleTemporaries(options->out);
        if (!options->force && std::filesystem::exists(options->out))
            throw CommandError(fmt::format("{} already exists; pass --force to replace it (files encrypted under "
                                           "its key could then no longer be decrypted)",
                                           options->out.string()));
        const auto text = Core::Encrypt::GenerateKeyConfiguration(SchemeCipher::SchemeNamed(options->scheme));
        try {
            Zeltra::AtomicFile::Write(options->out, text, Zeltra::AtomicFile::Permissions::OwnerOnly);
        } catch (const Exception& e) {
            throw CommandError(fmt::format("cannot write the key configuration: {}", e.Message()));
        }
    });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddKeygen);

}  // namespace

}  // namespace Kelvane::Pack
