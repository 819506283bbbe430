// kelvane-pack build SOURCE --out ROOT --version VERSION [--package main] [--platform HOST'S FOLDER]
//                   [--scheme xor|aes|chacha20 --config KEYCONFIG.asset.json] [--builtin DIR] [--format 1|2]
// Groups SOURCE's files into bundles, encrypts them and the manifest with the scheme, and writes the version
// under ROOT/<platform>/<package>/ (and a built-in copy under DIR/<package>/).

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "PackCommand.h"
#include "PackSteps.h"
#include "Runtime/Bootstrap.h"
#include "SchemeCipher.h"
#include "Tools/Progress/ProgressMeter.h"
#include "Tools/Publish/PackageBuilder.h"
#include "Tools/Publish/PublisherScheme.h"

namespace Kelvane::Pack {

std::string BuildCommandOptions::DefaultPlatform() { return Core::Bootstrap::GetPlatform(); }

void RunBuild(const BuildCommandOptions& options) {
    if (options.scheme.empty() != options.config.empty())
        throw CommandError("--scheme and --config go together: give both, or neither for unencrypted bundles");
    Packages::PackageBuildOptions build;
    build.source = options.source;
    build.outRoot = options.out;
    build.version = options.version;
    build.packageName = options.package;
    build.platform = options.platform;
    build.formatVersion = options.format;
    if (!options.scheme.empty()) {
        const Core::Encrypt::Publish::PublisherScheme scheme(
            std::string(SchemeCipher::SchemeNamed(options.scheme).name),
            SchemeCipher::Load(options.scheme, options.config).Cipher());
        build.scheme = scheme.Name();
        build.encryption = scheme.EncryptionServices();
        build.manifestProcess = scheme.ManifestProcessServices();
    }
    if (!options.builtin.empty()) build.builtinRoot = options.builtin;
    auto progress = Tools::ProgressMeter::OnStderr(fmt::format("building {} {}", options.package, options.version));
    build.progress = progress.Reporter();
    try {
        const auto result = Packages::PackageBuilder::Build(build);
        progress.Finish();
        fmt::print("{} version {}: {} bundles ({} new), {} assets, in {}\n", options.package, options.version,
                   result.manifest.bundles.size(), result.addedBundles.size(), result.manifest.assets.size(),
                   result.packageDirectory.string());
    } catch (const Packages::PackageBuildException& e) {
        throw CommandError(e.Message());
    }
}

namespace {

void AddBuild(CLI::App& app) {
    auto options = std::make_shared<BuildCommandOptions>();
    auto* command = app.add_subcommand("build", "Build a package version: bundles, manifest and version file");
    command->add_option("SOURCE", options->source, "Folder whose files sit at their package locations")->required();
    command->add_option("--out", options->out, "Root of the server tree")->required();
    command->add_option("--version", options->version, "Version to build")->required();
    command->add_option("--package", options->package, "Package name")->capture_default_str();
    command
        ->add_option("--platform", options->platform,
                     "Platform folder (default: this host's, as the launcher here asks)")
        ->capture_default_str();
    command->add_option("--scheme", options->scheme, "Cipher scheme: xor, aes or chacha20");
    command->add_option("--config", options->config, "Key configuration of the scheme (made by keygen)");
    command->add_option("--builtin", options->builtin, "Also write the version as the built-in copy here");
    command
        ->add_option("--format", options->format,
                     "Manifest format: 2 (chunked, compressed bundles) or 1 (whole bundles, for older launchers)")
        ->check(CLI::IsMember({1, 2}))
        ->capture_default_str();
    command->callback([options] { RunBuild(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddBuild);

}  // namespace

}  // namespace Kelvane::Pack
