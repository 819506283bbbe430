#pragma once
// Real images for tests: assemblies built from Lua sources in memory, metadata images of native modules.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Interpreter/AssemblyBuilder.h"
#include "Platform/Interpreter/MetadataImage.h"
#include "Platform/Interpreter/NativeModule.h"

namespace InterpreterTest {

using Kelvane::Interpreter::AssemblyBuilder;

// (module name, source) pairs; each module's chunk is named "<module>.lua".
inline std::vector<std::uint8_t> AssemblyBytes(const std::vector<std::pair<std::string, std::string>>& modules,
                                               const std::string& name = "HotUpdate.Code") {
    AssemblyBuilder builder(name);
    for (const auto& [module, source] : modules) builder.AddModule(module, source, module + ".lua");
    return builder.Image().Serialize();
}

// A metadata image declaring the named native modules as the runtime implements them.
inline std::vector<std::uint8_t> MetadataBytes(const std::vector<std::string>& modules) {
    Kelvane::Interpreter::MetadataImage image;
    for (const auto& declaration : Kelvane::Interpreter::NativeModuleDeclarations()) {
        for (const auto& name : modules) {
            if (declaration.name == name) image.modules.push_back(declaration);
        }
    }
    return image.Serialize();
}

// Every native module's metadata.
inline std::vector<std::uint8_t> AllMetadataBytes() {
    return Kelvane::Interpreter::MetadataImage{Kelvane::Interpreter::NativeModuleDeclarations()}.Serialize();
}

}  // namespace InterpreterTest

namespace Kelvane::Interpreter {
// Readable failures of the image records.
inline void PrintTo(const ImageMethod& method, std::ostream* out) {
    *out << "{" << method.name << (method.isStatic ? " static" : " instance")
         << (method.isPublic ? " public" : " private") << " -> '" << method.returnType << "'}";
}
}  // namespace Kelvane::Interpreter
