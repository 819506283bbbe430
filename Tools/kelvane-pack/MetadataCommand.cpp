// kelvane-pack metadata --out FILE [MODULE...]: writes the metadata image declaring the named native modules (all
// of them when none is named) as the runtime implements them.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PackCommand.h"
#include "PackSteps.h"
#include "Platform/Interpreter/MetadataImage.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Runtime/Scripting/ScriptBindings.h"

namespace Kelvane::Pack {

namespace {

Interpreter::MetadataImage Select(const std::vector<std::string>& names) {
    Core::RegisterScriptBindings();
    const auto all = Interpreter::NativeModuleDeclarations();
    if (names.empty()) return {all};
    Interpreter::MetadataImage image;
    for (const auto& name : names) {
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const auto& module) { return module.name == name; });
        if (found == all.end()) {
            std::string known;
            for (const auto& module : all) known += (known.empty() ? "" : ", ") + module.name;
            throw CommandError(fmt::format("'{}' is not a native module (known: {}).", name, known));
        }
        image.modules.push_back(*found);
    }
    return image;
}

}  // namespace

void RunMetadata(const MetadataOptions& options) {
    const auto image = Select(options.modules);
    const auto bytes = image.Serialize();
    Zeltra::AtomicFile::Write(options.output, bytes);
    fmt::print("wrote metadata of {} native module(s) ({} bytes) -> {}\n", image.modules.size(), bytes.size(),
               options.output.string());
}

namespace {

void AddMetadata(CLI::App& app) {
    auto options = std::make_shared<MetadataOptions>();
    CLI::App* command =
        app.add_subcommand("metadata", "Write a metadata image declaring native modules game code binds");
    command->add_option("--out", options->output, "Image file to write")->required();
    command->add_option("modules", options->modules, "Native modules to declare (default: all)");
    command->callback([options] { RunMetadata(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddMetadata);

}  // namespace

}  // namespace Kelvane::Pack
