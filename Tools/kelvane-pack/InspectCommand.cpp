// kelvane-pack inspect FILE: prints an assembly list file back, one location per line.

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PackCommand.h"
#include "Pellix.Core/PellixErrors.h"
#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/ReadAll.h"
#include "Runtime/PellixGen/AotList.h"

namespace Kelvane::Pack {

namespace {

struct InspectOptions {
    std::filesystem::path input;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    try {
        return Zeltra::ReadAll(path);
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot read the list file: {}", e.Message()));
    }
}

void RunInspect(const InspectOptions& options) {
    const std::vector<std::uint8_t> bytes = ReadBytes(options.input);
    std::optional<std::vector<std::optional<std::string>>> locations;
    try {
        locations = Core::PellixGen::AotList::Decode(bytes);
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
    CLI::App* command = app.add_subcommand("inspect", "Print an assembly list file, one location per line");
    command->add_option("file", options->input, "Assembly list file")->required();
    command->callback([options] { RunInspect(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddInspect);

}  // namespace

}  // namespace Kelvane::Pack
