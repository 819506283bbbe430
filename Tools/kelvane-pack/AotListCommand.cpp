// kelvane-pack aot-list --out FILE LOCATION...: writes the assembly list file, the package locations of the
// precompiled assemblies that need supplementary metadata, in the order given.

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PackCommand.h"
#include "PackSteps.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Runtime/PellixGen/AotList.h"

namespace Kelvane::Pack {

void RunAotList(const AotListOptions& options) {
    // Encoding comes before any file operation, so a failure here leaves an existing output file
    // as it was.
    const std::vector<std::uint8_t> bytes = Core::PellixGen::AotList::Encode(options.locations);
    Zeltra::AtomicFile::RemoveStaleTemporaries(options.output);
    try {
        Zeltra::AtomicFile::Write(options.output, bytes);
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot write the list file: {}", e.Message()));
    }
    fmt::print("wrote {} location(s) ({} bytes) -> {}\n", options.locations.size(), bytes.size(),
               options.output.string());
}

namespace {

void AddAotList(CLI::App& app) {
    // Shared ownership through the callback keeps the fields alive: parsing fills them after this
    // function has returned.
    auto options = std::make_shared<AotListOptions>();
    CLI::App* command = app.add_subcommand(
        "aot-list", "Write the assembly list file naming the precompiled assemblies that need supplementary metadata");
    command->add_option("--out", options->output, "List file to write")->required();
    // Not marked required, so with no locations an empty list is encoded.
    command->add_option("locations", options->locations, "Package locations of the assembly images, in load order");
    command->callback([options] { RunAotList(*options); });
}

[[maybe_unused]] const bool registered = RegisterCommand(&AddAotList);

}  // namespace

}  // namespace Kelvane::Pack
