// kelvane-pack signing-keygen --private FILE --public FILE: a publisher's Ed25519 key pair for signing game code.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "PackCommand.h"
#include "Platform/Zeltra/AtomicFile.h"
#include "Runtime/CodeSignature.h"

namespace Kelvane::Pack {

namespace {

struct KeygenOptions {
    std::filesystem::path privateKey;
    std::filesystem::path publicKey;
    bool force = false;
};

// Writes a secret file that only its owner can read, never visible half-written or with wider permissions.
void WriteSecretFile(const std::filesystem::path& target, const std::string& text) {
    const std::filesystem::path temp = target.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw CommandError(fmt::format("cannot create '{}': {}", temp.string(), std::strerror(errno)));
    ::fchmod(fd, 0600);  // an existing temp file keeps its mode under O_CREAT
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw CommandError(fmt::format("cannot write '{}': {}", temp.string(), std::strerror(error)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw CommandError(fmt::format("cannot write '{}': {}", target.string(), std::strerror(error)));
    }
}

void RunKeygen(const KeygenOptions& options) {
    if (!options.force && std::filesystem::exists(options.privateKey)) {
        throw CommandError(fmt::format("'{}' exists; refusing to overwrite a private key (use --force)",
                                       options.privateKey.string()));
    }
    const Core::CodeSignature::KeyPair pair = Core::CodeSignature::GenerateKeyPair();
    WriteSecretFile(options.privateKey, pair.privateKeyPem);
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
