// kelvane-pack inspect FILE: prints an assembly list file back, one location per line.
// kelvane-pack inspect FILE.manifest [--scheme S --config KEYCONFIG]: prints a package manifest as JSON.
// kelvane-pack inspect FILE.chunks: prints a chunked bundle's chunk index as JSON.
// kelvane-pack inspect FILE.bundle [--scheme S --config KEYCONFIG]: prints the chunk index the bundle holds.

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ManifestInput.h"
#include "SchemeCipher.h"
#include "PackCommand.h"
#include "Platform/Packages/Chunks/ChunkIndex.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Pellix.Core/PellixErrors.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Manifest/ManifestJson.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/PellixGen/AotList.h"

namespace Kelvane::Pack {

namespace {

// Reads a file whole and prints it in readable form, as manifest JSON or as one list entry per
// line. The extension or the presence of a key configuration decides which decoder runs, and a
// manifest is decrypted first when a scheme is given. Expected read and decode failures become
// command errors that say what was wrong with the input.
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
                                       path.extension() == ".chunks" ? "chunk index" : "list", e.Message()));
    }
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string hex;
    for (const auto byte : bytes) hex += fmt::format("{:02x}", byte);
    return hex;
}

void PrintChunkIndex(const InspectOptions& options, const std::vector<std::uint8_t>& bytes) {
    Packages::ChunkIndex index;
    try {
        index = Packages::ChunkIndexCodec::Decode(bytes);
    } catch (const Packages::ChunkIndexFormatException& e) {
        throw CommandError(fmt::format("'{}' is not a readable chunk index: {}", options.input.string(), e.Message()));
    }
    nlohmann::ordered_json json{{"nonce", Hex(index.nonce)},
                                {"chunkAreaOffset", index.chunkAreaOffset},
                                {"storedBytes", index.StoredChunkBytes()},
                                {"plainBytes", index.PlainBytes()},
                                {"chunks", nlohmann::ordered_json::array()},
                                {"entries", nlohmann::ordered_json::array()}};
    for (const auto& chunk : index.chunks)
        json["chunks"].push_back({{"storedOffset", chunk.storedOffset},
                                  {"storedSize", chunk.storedSize},
                                  {"plainOffset", chunk.plainOffset},
                                  {"plainSize", chunk.plainSize},
                                  {"sha256", Hex(chunk.sha256)}});
    for (const auto& entry : index.entries)
        json["entries"].push_back({{"location", entry.location}, {"offset", entry.plainOffset}, {"size", entry.size}});
    fmt::print("{}\n", json.dump(2));
}

// The nonce a bundle was encrypted under, from the chunk index published beside it; none (the scheme's configured
// one, as format 1 bundles have) when there is no such index.
std::vector<std::uint8_t> NonceBeside(const std::filesystem::path& bundle) {
    auto index = bundle;
    index.replace_extension(Packages::PackageFileNames::ChunkIndexExtension);
    std::error_code error;
    if (!std::filesystem::is_regular_file(index, error)) return {};
    try {
        return Packages::ChunkIndexCodec::Decode(ReadBytes(index)).nonce;
    } catch (const Packages::ChunkIndexFormatException& e) {
        throw CommandError(fmt::format("'{}' is not a readable chunk index: {}", index.string(), e.Message()));
    }
}

// A chunked bundle's own index: the bundle is decrypted with the scheme when one is given, under the nonce the
// index beside it names.
void PrintIndexOfBundle(const InspectOptions& options) {
    if (options.scheme.empty() != options.config.empty())
        throw CommandError("--scheme and --config go together: give both, or neither for an unencrypted bundle");
    auto bytes = ReadBytes(options.input);
    if (!options.scheme.empty()) {
        try {
            const auto nonce = NonceBeside(options.input);
            bytes = SchemeCipher::Load(options.scheme, options.config).Cipher().decryptWith(std::move(bytes), nonce);
        } catch (const Exception& e) {
            throw CommandError(fmt::format("'{}' could not be decrypted: {}", options.input.string(), e.Message()));
        }
    }
    std::uint32_t length = 0;
    try {
        length = Packages::ChunkIndexCodec::IndexLengthInHeader(bytes);
    } catch (const Packages::ChunkIndexFormatException& e) {
        throw CommandError(fmt::format("'{}' is not a chunked bundle: {}", options.input.string(), e.Message()));
    }
    const auto start = std::min<std::size_t>(Packages::ChunkIndexCodec::HeaderSize, bytes.size());
    const auto end = std::min<std::size_t>(start + length, bytes.size());
    PrintChunkIndex(options, {bytes.begin() + static_cast<std::ptrdiff_t>(start),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end)});
}

void RunInspect(const InspectOptions& options) {
    if (options.input.extension() == Packages::PackageFileNames::BundleExtension) return PrintIndexOfBundle(options);
    if (options.input.extension() == ".manifest" || !options.config.empty()) {
        fmt::print("{}\n",
                   Packages::ManifestJson::ToJson(ReadManifestFile(options.input, options.scheme, options.config)));
        return;
    }
    const std::vector<std::uint8_t> bytes = ReadBytes(options.input);
    if (options.input.extension() == Packages::PackageFileNames::ChunkIndexExtension)
        return PrintChunkIndex(options, bytes);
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
        "inspect", "Print an assembly list file (one location per line), a package manifest or a chunk index (JSON)");
    command->add_option("file", options->input, "Assembly list file, a .manifest, .chunks or .bundle file")->required();
    command->add_option("--scheme", options->scheme, "Scheme of an encrypted manifest: xor, aes or chacha20");
    command->add_option("--config", options->config, "Key configuration of the scheme (made by keygen)");
    command->callback([options] { RunInspect(*options); });
}

// Its initializer registers the subcommand during static initialization; nothing reads the value
// afterwards.
[[maybe_unused]] const bool registered = RegisterCommand(&AddInspect);

}  // namespace

}  // namespace Kelvane::Pack
