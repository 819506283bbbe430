// kelvane-pack sign --key PRIVATE.pem IN --out SIG: the detached Ed25519 signature of a game code image.

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PackCommand.h"
#include "PackSteps.h"
#include "SameFile.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/CodeSignature.h"
#include "Tools/Progress/ProgressMeter.h"

namespace Kelvane::Pack {

namespace {

// Signs a file with a private key and writes the signature to a file of its own. Paths are checked
// for overlaps, then the key and the whole input are read, signed in memory, and the signature
// replaces the output. This helper serves both reads and puts the caller's words for the file into
// the error; the key is read without progress, the input with it.
std::string ReadFile(const std::filesystem::path& path, const char* what,
                     const Zeltra::ReadProgress& progress = nullptr) {
    try {
        return Zeltra::ReadAllText(path, progress);
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot read the {}: {}", what, e.Message()));
    }
}

}  // namespace

void RunSign(const SignOptions& options) {
    // This runs before any read, since an output that is also the key or the input would replace
    // it with a signature.
    RefuseOverlaps({{"--out", options.output}}, {{"the file to sign", options.input}, {"--key", options.key}});
    const std::string pem = ReadFile(options.key, "private key");
    auto progress = Tools::ProgressMeter::OnStderr("signing " + options.input.filename().string());
    const std::string image = ReadFile(options.input, "input file", progress.Reporter());
    std::vector<std::uint8_t> signature;
    try {
        // The image was read as text but is signed as raw bytes; the span covers its full size, so
        // zero bytes inside do not cut it short.
        signature = Core::CodeSignature::Sign(
            std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), pem);
    } catch (const CryptographicException& e) {
        // The key path is named because a failure at this step is reported as a problem of the
        // key, not of the input.
        throw CommandError(fmt::format("{}: {}", options.key.string(), e.Message()));
    }
    progress.Finish();
    // Leftovers of earlier runs are cleared only once a signature exists, so a failed signing
    // changes nothing beside the output.
    Zeltra::AtomicFile::RemoveStaleTemporaries(options.output);
    try {
        Zeltra::AtomicFile::Write(options.output, signature);
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot write the signature: {}", e.Message()));
    }
    fmt::print("signed {} ({} bytes) -> {}\n", options.input.string(), image.size(), options.output.string());
}

namespace {

void AddSign(CLI::App& app) {
    auto options = std::make_shared<SignOptions>();
    CLI::App* command = app.add_subcommand(
        "sign", "Write the detached Ed25519 signature of a file (the game code image) for the launcher's code check");
    command->add_option("--key", options->key, "Ed25519 private key (PEM, from signing-keygen)")->required();
    command->add_option("input", options->input, "File to sign")->required();
    command->add_option("--out", options->output, "Signature file to write (64 bytes)")->required();
    command->callback([options] { RunSign(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddSign);

}  // namespace

}  // namespace Kelvane::Pack
