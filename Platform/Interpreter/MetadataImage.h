#pragma once
// A metadata image: the declarations of native (C++) modules that game code may bind.
//
//   "KVMD" u32 version=1
//   u32 moduleCount, per module: name ("Kelvane.Log"),
//                    u32 functionCount, per function: name, text declared return type (empty: none)
//
// Encoding as in ImageBytes.h. Parse refuses a wrong magic or version, lengths past the end, empty or duplicate
// names and trailing bytes with BadImageFormatException.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Kelvane::Interpreter {

struct FunctionDeclaration {
    std::string name;
    std::string returnType;

    friend bool operator==(const FunctionDeclaration&, const FunctionDeclaration&) = default;
};

struct ModuleDeclaration {
    std::string name;
    std::vector<FunctionDeclaration> functions;

    friend bool operator==(const ModuleDeclaration&, const ModuleDeclaration&) = default;
};

struct MetadataImage {
    std::vector<ModuleDeclaration> modules;

    std::vector<std::uint8_t> Serialize() const;
    static MetadataImage Parse(std::span<const std::uint8_t> bytes);

    friend bool operator==(const MetadataImage&, const MetadataImage&) = default;
};

}  // namespace Kelvane::Interpreter
