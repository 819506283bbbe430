// kelvane-pack build SOURCE --out ROOT --version VERSION [--package main] [--platform HOST'S FOLDER]
//                   [--scheme xor|aes|chacha20 --config KEYCONFIG.asset.json] [--builtin DIR] [--format 1|2]
//                   [--rollback]
//                   (--release-key PEM [--sequence N] [--expires-in DAYS] [--announce-key PUB] [--revoke-key ID]...
//                    | --unsigned)
// Groups SOURCE's files into bundles, encrypts them and the manifest with the scheme, and writes the version
// under ROOT/<platform>/<package>/ with its signed release record (and a built-in copy under DIR/<package>/).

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
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Release/ReleaseRecord.h"

namespace Kelvane::Pack {

std::string BuildCommandOptions::DefaultPlatform() { return Core::Bootstrap::GetPlatform(); }

namespace {

std::string ReadKeyFile(const std::string& path, const char* what) {
    try {
        return Zeltra::ReadAllText(path);
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot read the {}: {}", what, e.Message()));
    }
}

// The release record's signing, or none for --unsigned; one of the two is required.
std::optional<Packages::ReleaseSigning> ReleaseSigningOf(const BuildCommandOptions& options) {
    if (options.unsigned_ == !options.releaseKey.empty())
        throw CommandError("give --release-key PEM (a key pair from `kelvane-pack signing-keygen --release`) to sign "
                           "the release record launchers verify, or --unsigned for a development server only "
                           "launchers with no release key take");
    if (options.unsigned_) return std::nullopt;
    Packages::ReleaseSigning signing;
    signing.privateKeyPem = ReadKeyFile(options.releaseKey, "release key");
    signing.sequence = options.sequence;
    if (!(options.expiresInDays > 0) || options.expiresInDays > 3650)
        throw CommandError("--expires-in takes a number of days above 0 and at most 3650");
    signing.lifetimeSeconds = static_cast<std::int64_t>(options.expiresInDays * 24 * 60 * 60);
    if (!options.announceKey.empty()) {
        auto text = ReadKeyFile(options.announceKey, "announced public key");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        signing.announcePublicKey = std::move(text);
    }
    signing.revokeKeyIds = options.revokeKeys;
    return signing;
}

}  // namespace

void RunBuild(const BuildCommandOptions& options) {
    if (options.scheme.empty() != options.config.empty())
        throw CommandError("--scheme and --config go together: give both, or neither for unencrypted bundles");
    Packages::PackageBuildOptions build;
    build.source = options.source;
    build.outRoot = options.out;
    build.version = options.version;
    build.packageName = options.package;
    build.platform = options.platform;
    build.rollback = options.rollback;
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
    build.release = ReleaseSigningOf(options);
    auto progress = Tools::ProgressMeter::OnStderr(fmt::format("building {} {}", options.package, options.version));
    build.progress = progress.Reporter();
    try {
        const auto result = Packages::PackageBuilder::Build(build);
        progress.Finish();
        fmt::print("{} version {}: {} bundles ({} new), {} assets, in {}\n", options.package, options.version,
                   result.manifest.bundles.size(), result.addedBundles.size(), result.manifest.assets.size(),
                   result.packageDirectory.string());
        if (result.wentBack)
            fmt::print("rolled back: the version file names {} again in place of {}; every player goes back to {} at "
                       "their next start\n",
                       options.version, result.previousVersion.value_or(""), options.version);
        if (result.release)
            fmt::print("release record: sequence {}, signed by key {}, expires {}\n", result.release->sequence,
                       result.release->keyId, Core::Release::ReleaseRecordCodec::FormatTime(result.release->expires));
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
    command->add_flag("--rollback", options->rollback,
                      "Allow a version older than the published one: the version file names it again and every "
                      "player goes back to it at their next start");
    command->add_option("--release-key", options->releaseKey,
                        "Ed25519 release key (PEM, from signing-keygen --release) signing the release record");
    command->add_flag("--unsigned", options->unsigned_,
                      "Publish no release record (only launchers without release keys take the version)");
    command->add_option("--sequence", options->sequence,
                        "Release sequence (default: one more than the published record's)");
    command->add_option("--expires-in", options->expiresInDays, "Days until the release record expires")
        ->capture_default_str();
    command->add_option("--announce-key", options->announceKey,
                        "Public key file of the release key that signs later releases (key rotation)");
    command->add_option("--revoke-key", options->revokeKeys, "Id of a release key launchers stop trusting");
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
