// kelvane-pack encrypt --scheme {xor,aes,chacha20} --config FILE IN OUT
// Encrypt a bundle or manifest file into the layout the launcher decrypts; OUT is replaced atomically.

#include <memory>
#include <string>

#include "PackCommand.h"
#include "SchemeCipher.h"

namespace Kelvane::Pack {

namespace {

struct EncryptOptions {
    std::string scheme;
    std::string config;
    std::string in;
    std::string out;
};

void AddEncrypt(CLI::App& app) {
    auto options = std::make_shared<EncryptOptions>();
    auto* command = app.add_subcommand(
        "encrypt", "Encrypt a bundle or manifest file into the layout the launcher decrypts");
    command->add_option("--scheme", options->scheme, "Cipher scheme")
        ->required()
        ->check(CLI::IsMember(SchemeCipher::SchemeNames()));
    command->add_option("--config", options->config, "Key configuration file (made by keygen)")->required();
    command->add_option("IN", options->in, "File to read")->required();
    command->add_option("OUT", options->out, "File to write")->required();
    command->callback([options] {
        SchemeCipher::Load(options->scheme, options->config).EncryptFile(options->in, options->out);
    });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddEncrypt);

}  // namespace

}  // namespace Kelvane::Pack
