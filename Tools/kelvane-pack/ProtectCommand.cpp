// kelvane-pack protect --constants LIST --static-key FILE --dynamic-key FILE --out FILE: turns the game code's
// listed constants into protected values, each under the key of its scope (formats in
// Platform/Shadrel/ProtectedConstants.h and docs/CodeProtection.md).

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PackCommand.h"
#include "PackSteps.h"
#include "Platform/Shadrel/EncryptionMachine.h"
#include "Platform/Shadrel/ProtectedConstants.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "SameFile.h"

namespace Kelvane::Pack {

namespace {

using Shadrel::EncryptionMachine;
using Shadrel::KeyScope;

// An empty path means the option was not given and yields null, which is an error only if a
// constant needs that scope. A key file that is given but holds no bytes is refused at once, even
// when no constant uses it.
std::unique_ptr<EncryptionMachine> MachineFrom(const std::filesystem::path& keyFile, KeyScope scope) {
    if (keyFile.empty()) return nullptr;
    const auto key = Zeltra::ReadAll(keyFile);
    if (key.empty()) throw CommandError(fmt::format("the {} key file '{}' is empty", NameOf(scope), keyFile.string()));
    return std::make_unique<EncryptionMachine>(key);
}

}  // namespace

void RunProtect(const ProtectOptions& options) {
    // Writing the output over a key would lose the key.
    RefuseOverlaps({{"--out", options.output}}, {{"--constants", options.constants}});
    if (!options.staticKey.empty()) RefuseOverlaps({{"--out", options.output}}, {{"--static-key", options.staticKey}});
    if (!options.dynamicKey.empty()) {
        RefuseOverlaps({{"--out", options.output}}, {{"--dynamic-key", options.dynamicKey}});
    }
    const auto plain =
        Shadrel::ProtectedConstants::ParsePlainList(Zeltra::ReadAllText(options.constants), options.constants.string());
    const auto staticMachine = MachineFrom(options.staticKey, KeyScope::Static);
    const auto dynamicMachine = MachineFrom(options.dynamicKey, KeyScope::Dynamic);

    std::vector<Shadrel::ProtectedConstant> protectedConstants;
    for (const auto& constant : plain) {
        const EncryptionMachine* machine =
            constant.scope == KeyScope::Static ? staticMachine.get() : dynamicMachine.get();
        if (!machine) {
            throw CommandError(fmt::format("'{}' is a {} constant; give the {} key with --{}-key", constant.name,
                                           NameOf(constant.scope), NameOf(constant.scope), NameOf(constant.scope)));
        }
        protectedConstants.push_back(Shadrel::ProtectedConstants::Protect(constant, *machine));
    }
    Zeltra::AtomicFile::Write(options.output, Shadrel::ProtectedConstants::Write(protectedConstants));
    fmt::print("{} constants protected into {}\n", protectedConstants.size(), options.output.string());
}

namespace {

void AddProtect(CLI::App& app) {
    auto options = std::make_shared<ProtectOptions>();
    CLI::App* command =
        app.add_subcommand("protect", "Turn the game code's listed constants into values protected under the "
                                      "static or the dynamic key");
    command->add_option("--constants", options->constants, "JSON list of constants (name, type, value, scope)")
        ->required();
    command->add_option("--static-key", options->staticKey, "Static key file (needed for static constants)");
    command->add_option("--dynamic-key", options->dynamicKey, "Dynamic key file (needed for dynamic constants)");
    command->add_option("--out", options->output, "Protected-constants file to write")->required();
    command->callback([options] { RunProtect(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddProtect);

}  // namespace

}  // namespace Kelvane::Pack
