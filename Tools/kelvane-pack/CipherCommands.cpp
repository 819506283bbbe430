// kelvane-pack encrypt|decrypt --scheme {xor,aes,chacha20} --config FILE IN OUT
// Encrypt a bundle or manifest file into the layout the launcher decrypts, or read one back;
// OUT is replaced atomically; IN may be a pipe or FIFO, and OUT may be IN.

#include <memory>
#include <string>

#include "PackCommand.h"
#include "SameFile.h"
#include "SchemeCipher.h"

namespace Kelvane::Pack {

namespace {

using FileTransform = void (SchemeCipher::*)(const std::filesystem::path&, const std::filesystem::path&) const;

struct CipherOptions {
    std::string scheme;
    std::string config;
    std::string in;
    std::string out;
};

void AddCipherCommand(CLI::App& app, const char* name, const char* description, FileTransform transform) {
    auto options = std::make_shared<CipherOptions>();
    auto* command = app.add_subcommand(name, description);
    command->add_option("--scheme", options->scheme, "Cipher scheme")->required()->check(SchemeCipher::SchemeCheck());
    command->add_option("--config", options->config, "Key configuration file (made by keygen)")->required();
    command->add_option("IN", options->in, "File to read")->required();
    command->add_option("OUT", options->out, "File to write")->required();
    command->callback([options, transform] {
        // OUT may be IN (in place, the file's mode kept), never the key configuration.
        RefuseOverlaps({{"OUT", options->out}}, {{"the key configuration", options->config}});
        (SchemeCipher::Load(options->scheme, options->config).*transform)(options->in, options->out);
    });
}

void AddEncrypt(CLI::App& app) {
    AddCipherCommand(app, "encrypt", "Encrypt a bundle or manifest file into the layout the launcher decrypts",
                     &SchemeCipher::EncryptFile);
}

void AddDecrypt(CLI::App& app) {
    AddCipherCommand(app, "decrypt", "Decrypt a bundle or manifest file made by encrypt", &SchemeCipher::DecryptFile);
}

[[maybe_unused]] const bool encryptRegistered = RegisterCommand(&AddEncrypt);
[[maybe_unused]] const bool decryptRegistered = RegisterCommand(&AddDecrypt);

}  // namespace

}  // namespace Kelvane::Pack
