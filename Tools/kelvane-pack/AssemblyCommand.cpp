// kelvane-pack assembly SRC --name NAME --out FILE: builds the assembly image of the annotated Lua sources below
// SRC (every *.lua file is a module; classes, methods and return types come from the annotations).

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>

#include "PackCommand.h"
#include "PackSteps.h"
#include "Platform/Interpreter/AssemblyBuilder.h"
#include "Platform/Zeltra/Files/AtomicFile.h"

namespace Kelvane::Pack {

Interpreter::AssemblyImage RunAssembly(const AssemblyOptions& options) {
    if (!std::filesystem::is_directory(options.source)) {
        throw CommandError(fmt::format("'{}' is not a directory of Lua sources.", options.source.string()));
    }
    const auto image = Interpreter::AssemblyBuilder::FromDirectory(options.source, options.name);
    const auto bytes = image.Serialize();
    Zeltra::AtomicFile::Write(options.output, bytes);
    std::size_t methods = 0;
    for (const auto& type : image.classes) methods += type.methods.size();
    fmt::print("wrote assembly {}: {} module(s), {} class(es), {} method(s) ({} bytes) -> {}\n", image.name,
               image.modules.size(), image.classes.size(), methods, bytes.size(), options.output.string());
    return image;
}

namespace {

void AddAssembly(CLI::App& app) {
    auto options = std::make_shared<AssemblyOptions>();
    CLI::App* command = app.add_subcommand("assembly", "Build the game code assembly image from annotated Lua sources");
    command->add_option("source", options->source, "Directory of the Lua sources")->required();
    command->add_option("--name", options->name, "Assembly name, e.g. HotUpdate.Code")->required();
    command->add_option("--out", options->output, "Image file to write")->required();
    command->callback([options] { static_cast<void>(RunAssembly(*options)); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddAssembly);

}  // namespace

}  // namespace Kelvane::Pack
