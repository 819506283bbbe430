// kelvane-pack game DIR --out OUT --version V [--signing-key PEM] [--release-key PEM | --unsigned] [--resources DIR]
//                  [--platform FOLDER]
// Builds a game project (GameProject.h) into what the launcher needs:
//   OUT/server/     the server tree (kelvane-cdn --root OUT/server); each version is added beside the earlier ones
//   OUT/Resources/  the launcher's built-in resources plus the package's key configuration (--resources)
//   OUT/work/       the game code and package source as built
// The steps: the version (and protected constants) compiled in as the module Game.Build, the game code image and
// its signature, the metadata image of every native module and the assembly list naming it, the package build.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "GameProject.h"
#include "PackCommand.h"
#include "PackSteps.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Runtime/Bootstrap.h"

namespace Kelvane::Pack {

namespace {

namespace fs = std::filesystem;

constexpr const char* MetadataLocation = "Assets/HotUpdate/Compiled/Native.dll.bytes";
constexpr const char* StaticKeyResource = "Shadrel/StaticSecretKey.bytes";

struct GameOptions {
    fs::path project;
    fs::path out;
    std::string version;
    fs::path signingKey;
    fs::path releaseKey;
    bool unsigned_ = false;
    fs::path resources = Zeltra::Resources::Root();
    std::string platform = BuildCommandOptions::DefaultPlatform();
};

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
}

// The launcher's static key the game is built for: the project's own, else the one of --resources.
fs::path StaticKeyOf(const GameProject& project, const GameOptions& options) {
    return fs::is_regular_file(project.StaticKey()) ? project.StaticKey() : options.resources / StaticKeyResource;
}

// The module Game.Build: the version, and the protected constants when the project lists some.
std::string BuildModule(const GameProject& project, const GameOptions& options, const fs::path& work) {
    std::string module = fmt::format("return {{\n    version = \"{}\",\n", options.version);
    if (const auto constants = project.Constants()) {
        const auto protectedFile = work / "ProtectedConstants.json";
        RunProtect({*constants, StaticKeyOf(project, options), project.DynamicKey(), protectedFile});
        module += "    protectedConstants = [==[\n" + Zeltra::ReadAllText(protectedFile) + "]==],\n";
    }
    return module + "}\n";
}

void CheckEntry(const Interpreter::AssemblyImage& image, const GameSettings& settings) {
    const auto type = std::find_if(image.classes.begin(), image.classes.end(),
                                   [&](const auto& c) { return c.fullName == settings.hotUpdateClassName; });
    if (type == image.classes.end()) {
        std::string classes;
        for (const auto& c : image.classes) classes += (classes.empty() ? "" : ", ") + c.fullName;
        throw CommandError(fmt::format("the game code has no entry class '{}' (boot setting hotUpdateClassName; a "
                                       "module's `---@class {}` annotation declares it); its classes: {}",
                                       settings.hotUpdateClassName, settings.hotUpdateClassName,
                                       classes.empty() ? "none" : classes));
    }
    const auto method = std::find_if(type->methods.begin(), type->methods.end(),
                                     [&](const auto& m) { return m.name == settings.hotUpdateMethodName; });
    if (method == type->methods.end()) {
        throw CommandError(fmt::format("the entry class '{}' has no public static method '{}' (boot setting "
                                       "hotUpdateMethodName)",
                                       settings.hotUpdateClassName, settings.hotUpdateMethodName));
    }
}

// The release key that signs the release record: --release-key, else the project's.
fs::path ReleaseKeyOf(const GameProject& project, const GameOptions& options) {
    if (!options.releaseKey.empty()) return options.releaseKey;
    if (fs::is_regular_file(project.ReleaseKey())) return project.ReleaseKey();
    throw CommandError(fmt::format(
        "the project has no release key {0}: make one with `kelvane-pack signing-keygen --release --private {1}/{0} "
        "--public {1}/{2}` and name its public key in the releasePublicKeys of {3}, or build with --unsigned for a "
        "development server",
        GameProject::ReleaseKeyName, project.Root().string(), GameProject::ReleasePublicKeyName,
        GameProject::LauncherConfigName));
}

void RunGame(const GameOptions& options) {
    if (!Packages::PackageFileNames::IsSafeName(options.version)) {
        throw CommandError(fmt::format("the version '{}' is not letters, digits, '.', '_' and '-'", options.version));
    }
    const auto project = GameProject::Open(options.project);
    const auto& settings = project.Settings();
    if (options.signingKey.empty()) project.CheckSigningKey();
    if (!fs::is_directory(options.resources / "Prefabs")) {
        throw CommandError(fmt::format("'{}' holds no launcher resources (no Prefabs); point --resources at the "
                                       "launcher's Resources directory",
                                       options.resources.string()));
    }
    if (!fs::is_regular_file(StaticKeyOf(project, options))) {
        throw CommandError(fmt::format("the project has no static key {} and '{}' holds none ({}); make one with "
                                       "`kelvane-pack secret-keygen`",
                                       GameProject::StaticKeyName, options.resources.string(), StaticKeyResource));
    }
    fs::create_directories(options.out);
    const auto out = fs::absolute(options.out).lexically_normal();
    const auto work = out / "work";
    const auto package = work / "package";
    fs::remove_all(work);
    CopyTree(project.Sources(), work / "src");
    CopyTree(project.PackageSource(), package);
    fs::create_directories(work / "src" / "Game");
    Zeltra::AtomicFile::Write(work / "src" / "Game" / "Build.lua", BuildModule(project, options, work));

    Core::Bootstrap locations;
    locations.hotCodeName = settings.hotCodeName;
    const auto image = package / locations.HotCodeLocation();
    fs::create_directories(image.parent_path());
    CheckEntry(RunAssembly({work / "src", project.AssemblyName(), image}), settings);
    RunSign({options.signingKey.empty() ? project.SigningKey() : options.signingKey, image,
             package / locations.HotCodeSignatureLocation()});
    RunMetadata({package / MetadataLocation, {}});
    fs::create_directories((package / settings.aotDllListFilePath).parent_path());
    RunAotList({package / settings.aotDllListFilePath, {MetadataLocation}});

    const auto resources = out / "Resources";
    CopyTree(options.resources, resources);
    if (StaticKeyOf(project, options) == project.StaticKey()) {
        fs::create_directories((resources / StaticKeyResource).parent_path());
        fs::copy_file(project.StaticKey(), resources / StaticKeyResource, fs::copy_options::overwrite_existing);
    }
    fs::create_directories(resources / "EncryptConfigs");
    fs::copy_file(project.KeyConfiguration(), resources / "EncryptConfigs" / project.KeyConfiguration().filename(),
                  fs::copy_options::overwrite_existing);

    BuildCommandOptions build;
    build.source = package.string();
    build.out = (out / "server").string();
    build.version = options.version;
    build.package = settings.packageName;
    build.platform = options.platform;
    build.scheme = std::string(project.Scheme().name);
    build.config = project.KeyConfiguration().string();
    build.unsigned_ = options.unsigned_;
    if (!options.unsigned_) build.releaseKey = ReleaseKeyOf(project, options).string();
    RunBuild(build);
    fmt::print("serve it: kelvane-cdn --root {}\nlaunch it: kelvane-launcher --config {} --resources {}\n",
               (out / "server").string(), (project.Root() / GameProject::LauncherConfigName).string(),
               resources.string());
}

void AddGame(CLI::App& app) {
    auto options = std::make_shared<GameOptions>();
    auto* command = app.add_subcommand(
        "game",
        "Build a game project (kelvane-pack new) into a server tree OUT/server and launcher resources OUT/Resources");
    command->add_option("DIR", options->project, "The game project")->required();
    command->add_option("--out", options->out, "Output directory")->required();
    command->add_option("--version", options->version, "Package version to build (letters, digits, '.', '_', '-')")
        ->required();
    command->add_option("--signing-key", options->signingKey,
                        std::string("Ed25519 private key that signs the game code (default: DIR/") +
                            GameProject::SigningKeyName + ")");
    command->add_option("--release-key", options->releaseKey,
                        std::string("Ed25519 release key that signs the release record (default: DIR/") +
                            GameProject::ReleaseKeyName + ")");
    command->add_flag("--unsigned", options->unsigned_, "Publish no release record (a development server)");
    command->add_option("--resources", options->resources, "The launcher's built-in resources to start from")
        ->capture_default_str();
    command->add_option("--platform", options->platform, "Platform folder (default: this host's)")
        ->capture_default_str();
    command->callback([options] { RunGame(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddGame);

}  // namespace

}  // namespace Kelvane::Pack
