/*
 * Writes and reads the metadata image format. Serialize and Parse must visit the fields in the
 * same order, and a change to that order needs a new Version, which both share.
 */
#include "Platform/Interpreter/MetadataImage.h"

#include <fmt/format.h>

#include <set>

#include "Platform/Interpreter/ImageBytes.h"

namespace Kelvane::Interpreter {

namespace {
constexpr std::string_view Magic = "KVMD";
constexpr std::uint32_t Version = 1;
}  // namespace

std::vector<std::uint8_t> MetadataImage::Serialize() const {
    ImageWriter writer(Magic, Version);
    writer.U32(static_cast<std::uint32_t>(modules.size()));
    for (const auto& module : modules) {
        writer.String(module.name);
        writer.U32(static_cast<std::uint32_t>(module.functions.size()));
        for (const auto& function : module.functions) {
            writer.String(function.name);
            writer.String(function.returnType);
        }
    }
    return writer.Take();
}

MetadataImage MetadataImage::Parse(std::span<const std::uint8_t> bytes) {
    ImageReader reader(bytes, Magic, Version, "metadata image");
    MetadataImage image;
    // Used only to detect duplicates; the vectors keep the image's order. LuaRuntime's consistent
    // mode relies on names being unique when it compares function counts.
    std::set<std::string> moduleNames;
    const std::uint32_t moduleCount = reader.Count("module count", 8);
    for (std::uint32_t i = 0; i < moduleCount; ++i) {
        ModuleDeclaration module;
        module.name = reader.Name("module name");
        if (!moduleNames.insert(module.name).second) reader.Fail(fmt::format("module '{}' appears twice", module.name));
        // Made anew for each module, so two modules may each have a function of the same name.
        std::set<std::string> functionNames;
        const std::uint32_t functionCount = reader.Count("function count", 8);
        for (std::uint32_t j = 0; j < functionCount; ++j) {
            FunctionDeclaration function;
            function.name = reader.Name("function name");
            if (!functionNames.insert(function.name).second) {
                reader.Fail(fmt::format("function '{}.{}' appears twice", module.name, function.name));
            }
            // Read with Text, not Name, because an empty return type is valid and means that none
            // is declared.
            function.returnType = reader.Text("function return type");
            module.functions.push_back(std::move(function));
        }
        image.modules.push_back(std::move(module));
    }
    // Bytes left after the last module make the image malformed.
    reader.ExpectEnd();
    return image;
}

}  // namespace Kelvane::Interpreter
