// kelvane-pack decrypt --scheme {xor,aes,chacha20} --config FILE IN OUT
// Decrypt a bundle or manifest file made by encrypt; OUT is replaced atomically.

#include <memory>
#include <string>

#include "PackCommand.h"
#include "SchemeCipher.h"

namespace Kelvane::Pack {

namespace {

struct DecryptOptions {
    std::string scheme;
    std::string config;
    std::string in;
    std::string out;
};

void AddDecrypt(CLI::App& app) {
    auto options = std::make_shared<DecryptOptions>();
    auto* command = app.add_subcommand("decrypt", "Decrypt a bundle or manifest file made by encrypt");
    command->add_option("--scheme", options->scheme, "Cipher scheme")
        ->required()
        ->check(CLI::IsMember(SchemeCipher::SchemeNames()));
    command->add_option("--config", options->config, "Key configuration file (made by keygen)")->required();
    command->add_option("IN", options->in, "File to read")->required();
    command->add_option("OUT", options->out, "File to write")->required();
    command->callback([options] {
        SchemeCipher::Load(options->scheme, options->config).DecryptFile(options->in, options->out);
    });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddDecrypt);

}  // namespace

}  // namespace Kelvane::Pack
