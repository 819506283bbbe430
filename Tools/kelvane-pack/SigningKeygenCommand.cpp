// kelvane-pack signing-keygen --private FILE --public FILE [--force] [--release]: a publisher's Ed25519 key pair
// for signing game code, or with --release the release record. Both files are written or neither; the private key is created with mode 0600.

#include <fmt/format.h>

#include <filesystem>
#include <span>
#include <string>

#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Release/ReleaseKeys.h"
#include "SameFile.h"

namespace Kelvane::Pack {

namespace {

// Makes a signing key pair and writes its two halves together. The paths are checked, leftovers of
// earlier runs are removed, and an existing private key stops the command unless it is forced. The
// generated texts are then passed as byte views to a single write of both files. These views own
// nothing, so the strings behind them must stay alive and unchanged until that write has returned.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct KeygenOptions {
    std::filesystem::path privateKey;
    std::filesystem::path publicKey;
    bool force = false;
    bool release = false;
};

void RunKeygen(const KeygenOptions& options) {
    RefuseOverlaps({{"--private", options.privateKey}, {"--public", options.publicKey}});
    const std::filesystem::path targets[] = {options.privateKey, options.publicKey};
    Zeltra::AtomicFile::RemoveStaleTemporaries(targets);
    if (!options.force && std::filesystem::exists(options.privateKey)) {
        throw CommandError(
            fmt::format("'{}' exists; refusing to overwrite a private key (use --force)", options.privateKey.string()));
    }
    const Core::CodeSignature::KeyPair pair = Core::CodeSignature::GenerateKeyPair();
    const std::string publicText = pair.publicKeyBase64 + "\n";
    // Both keys or neither: a pair whose halves do not match signs code no launcher accepts.
    const Zeltra::AtomicFile::File files[] = {
        {options.privateKey, BytesOf(pair.privateKeyPem), Zeltra::AtomicFile::Permissions::OwnerOnly},
        {options.publicKey, BytesOf(publicText)},
    };
    try {
        Zeltra::AtomicFile::WriteAll(files);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot write the key pair (neither key was written): {}", e.Message()));
    }
    fmt::print("private key: {} (keep it secret)\npublic key:  {}\n", options.privateKey.string(),
               options.publicKey.string());
    if (options.release) {
        fmt::print("releasePublicKeys = {} (key id {})\n", pair.publicKeyBase64,
                   Core::Release::KeyIdOf(pair.publicKeyBase64));
    } else {
        fmt::print("codeSigningPublicKey = {}\n", pair.publicKeyBase64);
    }
}

void AddSigningKeygen(CLI::App& app) {
    auto options = std::make_shared<KeygenOptions>();
    CLI::App* command = app.add_subcommand(
        "signing-keygen", "Make an Ed25519 key pair for signing game code (public key as the launcher's base64 "
                          "setting codeSigningPublicKey)");
    command->add_option("--private", options->privateKey, "Private key file to write (PEM, mode 0600)")->required();
    command->add_option("--public", options->publicKey, "Public key file to write (base64 text)")->required();
    command->add_flag("--force", options->force, "Overwrite an existing private key file");
    command->add_flag("--release", options->release,
                      "A release key, signing the release record (public key as one of the launcher's "
                      "releasePublicKeys), rather than game code");
    command->callback([options] { RunKeygen(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddSigningKeygen);

}  // namespace

}  // namespace Kelvane::Pack
