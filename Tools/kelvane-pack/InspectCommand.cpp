// kelvane-pack inspect FILE: prints an assembly list file back, one location per line.
// kelvane-pack inspect FILE.manifest [--scheme S --config KEYCONFIG]: prints a package manifest as JSON.

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PackCommand.h"
#include "Pellix.Core/PellixErrors.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Manifest/ManifestCodec.h"
#include "Platform/Packages/Manifest/ManifestJson.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/PellixGen/AotList.h"
#include "Runtime/Encrypt/Manifest/StoredManifest.h"
#include "SchemeCipher.h"

namespace Kelvane::Pack {

namespace {

struct InspectOptions {
    std::filesystem::path input;
    std::string scheme;
    std::string config;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    try {
        return Zeltra::ReadAll(path);
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot read the {} file: {}",
                                       path.extension() == ".manifest" ? "manifest" : "list", e.Message()));
    }
}

void PrintManifest(const InspectOptions& options, std::vector<std::uint8_t> bytes) {
    if (options.scheme.empty() != options.config.empty())
        throw CommandError("--scheme and --config go together: give both, or neither for a plain manifest");
    const auto name = options.input.string();
    if (!options.scheme.empty()) {
        try {
            auto parts = Core::Encrypt::Manifest::SplitNonceHeader(std::move(bytes));
            bytes = SchemeCipher::Load(options.scheme, options.config)
                        .Cipher()
                        .decryptWith(std::move(parts.encrypted), parts.nonce);
        } catch (const Exception& e) {
            throw CommandError(fmt::format("'{}' could not be decrypted: {}", name, e.Message()));
        }
    }
    try {
        fmt::print("{}\n", Packages::ManifestJson::ToJson(Packages::ManifestCodec::Decode(bytes)));
    } catch (const Packages::ManifestFormatException& e) {
        throw CommandError(fmt::format("'{}' is not a readable manifest: {}", name, e.Message()));
    }
}

void RunInspect(const InspectOptions& options) {
    const std::vector<std::uint8_t> bytes = ReadBytes(options.input);
    if (options.input.extension() == ".manifest" || !options.config.empty()) return PrintManifest(options, bytes);
    std::optional<std::vector<std::optional<std::string>>> locations;
    try {
        locations = Core::PellixGen::AotList::DecodeWhole(bytes);
    } catch (const Pellix::Core::PellixError& e) {
        throw CommandError(fmt::format("'{}' is not an assembly list file: {}", options.input.string(), e.what()));
    }
    if (bytes.empty()) {
        throw CommandError(fmt::format("'{}' is empty: it holds no assembly list", options.input.string()));
    }
    if (!locations) {
        throw CommandError(fmt::format("'{}' is not an assembly list file: it holds a null value, not a list",
                                       options.input.string()));
    }
    for (const auto& location : *locations) {
        fmt::print("{}\n", location ? *location : std::string("(absent)"));
    }
}

void AddInspect(CLI::App& app) {
    auto options = std::make_shared<InspectOptions>();
    CLI::App* command = app.add_subcommand(
        "inspect", "Print an assembly list file (one location per line) or a package manifest (JSON)");
    command->add_option("file", options->input, "Assembly list file, or a .manifest file")->required();
    command->add_option("--scheme", options->scheme, "Scheme of an encrypted manifest: xor, aes or chacha20");
    command->add_option("--config", options->config, "Key configuration of the scheme (made by keygen)");
    command->callback([options] { RunInspect(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddInspect);

}  // namespace

}  // namespace Kelvane::Pack
