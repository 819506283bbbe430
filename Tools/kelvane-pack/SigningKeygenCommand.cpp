// kelvane-pack signing-keygen --private FILE --public FILE: a publisher's Ed25519 key pair for signing game code.

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "PackCommand.h"
#include "SecretFile.h"
#include "Platform/Zeltra/AtomicFile.h"
#include "Runtime/CodeSignature.h"

namespace Kelvane::Pack {

namespace {

struct KeygenOptions {
    std::filesystem::path privateKey;
    std::filesystem::path publicKey;
    bool force = false;
};

void RunKeygen(const KeygenOptions& options) {
    if (!options.force && std::filesystem::exists(options.privateKey)) {
        throw CommandError(fmt::format("'{}' exists; refusing to overwrite a private key (use --force)",
                                       options.privateKey.string()));
    }
    const Core::CodeSignature::KeyPair pair = Core::CodeSignature::GenerateKeyPair();
    WriteSecretFile(options.privateKey, std::span(reinterpret_cast<const std::uint8_t*>(pair.privateKeyPem.data()),
                                                   pair.privateKeyPem.size()));
    Zeltra::AtomicFile::Write(options.publicKey, pair.publicKeyBase64 + "\n");
    fmt::print("private key: {} (keep it secret)\npublic key:  {}\ncodeSigningPublicKey = {}\n",
               options.privateKey.string(), options.publicKey.string(), pair.publicKeyBase64);
}

void AddSigningKeygen(CLI::App& app) {
    auto options = std::make_shared<KeygenOptions>();
    CLI::App* command = app.add_subcommand(
        "signing-keygen", "Make an Ed25519 key pair for signing game code (public key as the launcher's base64 "
                          "setting codeSigningPublicKey)");
    command->add_option("--private", options->privateKey, "Private key file to write (PEM, mode 0600)")->required();
    command->add_option("--public", options->publicKey, "Public key file to write (base64 text)")->required();
    command->add_flag("--force", options->force, "Overwrite an existing private key file");
    command->callback([options] { RunKeygen(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddSigningKeygen);

}  // namespace

}  // namespace Kelvane::Pack
