#pragma once
// The assembly image: one file holding a game code assembly for the interpreter runtime.
//
//   "KVAS" u32 version=1
//   name                                   assembly name ("HotUpdate.Code")
//   u32 moduleCount, per module:           name ("Game.Board"), bytes: Lua 5.4 bytecode of the module's chunk
//   u32 classCount,  per class:            full name, module name (the module returns the class table),
//                    u32 methodCount, per method: name, u8 flags (1 static, 2 public), text declared return type
//                                                 (empty: no return value declared)
//
// Strings are u32-length-prefixed UTF-8, integers little-endian (ImageBytes.h). Parse refuses anything else with
// BadImageFormatException: a wrong magic or version, lengths past the end, empty or duplicate names, a class in
// an unknown module, a module that is not Lua 5.4 bytecode, trailing bytes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Kelvane::Interpreter {

struct ImageMethod {
    std::string name;
    bool isStatic = false;
    bool isPublic = true;
    std::string returnType;

    friend bool operator==(const ImageMethod&, const ImageMethod&) = default;
};

struct ImageClass {
    std::string fullName;
    std::string module;
    std::vector<ImageMethod> methods;

    friend bool operator==(const ImageClass&, const ImageClass&) = default;
};

struct ImageModule {
    std::string name;
    std::vector<std::uint8_t> bytecode;

    friend bool operator==(const ImageModule&, const ImageModule&) = default;
};

struct AssemblyImage {
    std::string name;
    std::vector<ImageModule> modules;
    std::vector<ImageClass> classes;

    std::vector<std::uint8_t> Serialize() const;
    static AssemblyImage Parse(std::span<const std::uint8_t> bytes);

    friend bool operator==(const AssemblyImage&, const AssemblyImage&) = default;
};

}  // namespace Kelvane::Interpreter
