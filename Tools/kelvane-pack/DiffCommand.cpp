// kelvane-pack diff ROOT --from 1.0 --to 1.1 [--package main] [--platform HOST'S FOLDER]
//                  [--scheme xor|aes|chacha20 --config KEYCONFIG.asset.json]
// Prints, for each bundle version 1.1 adds, the bytes a client holding 1.0 fetches to reach it (the missing
// chunks' byte ranges and the chunk index, or the whole bundle) against the bundle's size, and the totals.

#include <fmt/format.h>

#include <memory>
#include <string>

#include "ManifestInput.h"
#include "PackCommand.h"
#include "PackSteps.h"
#include "Platform/Packages/IRangeCipher.h"
#include "Platform/Packages/PackageFileNames.h"
#include "SchemeCipher.h"
#include "Tools/Publish/VersionDiff.h"

namespace Kelvane::Pack {

namespace {

struct DiffOptions {
    std::string root;
    std::string from;
    std::string to;
    std::string package = "main";
    std::string platform = BuildCommandOptions::DefaultPlatform();
    std::string scheme;
    std::string config;
};

// The scheme's range rule: AES-CBC needs whole blocks and the block before; the others read what they decrypt.
Packages::Delta::NeededSpan NeededFor(const std::string& scheme) {
    if (scheme.empty() || SchemeCipher::SchemeNamed(scheme).name != "aes")
        return [](Packages::StoredSpan wanted) { return wanted; };
    return [](Packages::StoredSpan wanted) { return Packages::WithChainBlock(wanted, 16); };
}

void RunDiff(const DiffOptions& options) {
    const auto directory = std::filesystem::path(options.root) / options.platform / options.package;
    const auto read = [&](const std::string& version) {
        return ReadManifestFile(directory / Packages::PackageFileNames::ManifestFileName(options.package, version),
                                options.scheme, options.config);
    };
    const auto from = read(options.from);
    const auto to = read(options.to);
    Packages::VersionDiff diff;
    try {
        diff = Packages::VersionDiffer::Compare(directory, from, to, NeededFor(options.scheme));
    } catch (const std::exception& e) {
        throw CommandError(fmt::format("cannot compare {} and {} under '{}': {}", options.from, options.to,
                                       directory.string(), e.what()));
    }
    fmt::print("{} {} -> {}: {} new bundles\n", options.package, options.from, options.to, diff.bundles.size());
    for (const auto& bundle : diff.bundles) {
        if (bundle.chunks == 0) {
            fmt::print("  {}  whole: {} bytes\n", bundle.fileName, bundle.wholeBytes);
            continue;
        }
        fmt::print("  {}  {} of {} bytes: {} of {} chunks missing, {} ranges\n", bundle.fileName, bundle.fetchBytes,
                   bundle.wholeBytes, bundle.missingChunks, bundle.chunks, bundle.ranges);
    }
    fmt::print("total: {} bytes to fetch of {} ({:.1f}%)\n", diff.FetchBytes(), diff.WholeBytes(),
               diff.WholeBytes() == 0
                   ? 0.0
                   : 100.0 * static_cast<double>(diff.FetchBytes()) / static_cast<double>(diff.WholeBytes()));
}

void AddDiff(CLI::App& app) {
    auto options = std::make_shared<DiffOptions>();
    auto* command = app.add_subcommand("diff", "Print the bytes a client of one version fetches to reach another");
    command->add_option("ROOT", options->root, "Root of the server tree")->required();
    command->add_option("--from", options->from, "The version the client holds")->required();
    command->add_option("--to", options->to, "The version it updates to")->required();
    command->add_option("--package", options->package, "Package name")->capture_default_str();
    command->add_option("--platform", options->platform, "Platform folder")->capture_default_str();
    command->add_option("--scheme", options->scheme, "Scheme of the manifests: xor, aes or chacha20")
        ->check(SchemeCipher::SchemeCheck());
    command->add_option("--config", options->config, "Key configuration of the scheme (made by keygen)");
    command->callback([options] { RunDiff(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddDiff);

}  // namespace

}  // namespace Kelvane::Pack
