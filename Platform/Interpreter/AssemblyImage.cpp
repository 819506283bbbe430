#include "Platform/Interpreter/AssemblyImage.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "Platform/Interpreter/ImageBytes.h"

namespace Kelvane::Interpreter {

namespace {

constexpr std::string_view Magic = "KVAS";
constexpr std::uint32_t Version = 1;
// The flags are separate bits of one byte: a public static method is stored as 3, one that is
// neither as 0.
constexpr std::uint8_t StaticFlag = 1;
constexpr std::uint8_t PublicFlag = 2;
// "\x1bLua" then the version byte of Lua 5.4.
constexpr std::uint8_t BytecodeHeader[] = {0x1B, 'L', 'u', 'a', 0x54};

bool IsLuaBytecode(std::span<const std::uint8_t> chunk) {
    return chunk.size() > sizeof BytecodeHeader &&
           std::equal(std::begin(BytecodeHeader), std::end(BytecodeHeader), chunk.begin());
}

// Refuses a name seen before in the same scope.
void Unique(ImageReader& reader, std::set<std::string>& seen, const std::string& name, std::string_view what) {
    if (!seen.insert(name).second) reader.Fail(fmt::format("{} '{}' appears twice", what, name));
}

ImageModule ReadModule(ImageReader& reader) {
    ImageModule module;
    module.name = reader.Name("module name");
    const auto chunk = reader.Bytes("module bytecode");
    if (!IsLuaBytecode(chunk)) reader.Fail(fmt::format("module '{}' is not Lua 5.4 bytecode", module.name));
    // The image keeps its own copy, so it can outlive the bytes given to Parse.
    module.bytecode.assign(chunk.begin(), chunk.end());
    return module;
}

ImageClass ReadClass(ImageReader& reader, const std::set<std::string>& modules) {
    ImageClass type;
    type.fullName = reader.Name("class name");
    type.module = reader.Name("class module");
    if (!modules.contains(type.module)) {
        reader.Fail(
            fmt::format("class '{}' names module '{}', which the image does not hold", type.fullName, type.module));
    }
    std::set<std::string> names;
    const std::uint32_t count = reader.Count("method count", 9);
    for (std::uint32_t i = 0; i < count; ++i) {
        ImageMethod method;
        method.name = reader.Name("method name");
        Unique(reader, names, method.name, fmt::format("method of class '{}'", type.fullName));
        const std::uint8_t flags = reader.U8("method flags");
        if ((flags & ~(StaticFlag | PublicFlag)) != 0)
            reader.Fail(fmt::format("method '{}' has unknown flags", method.name));
        method.isStatic = (flags & StaticFlag) != 0;
        method.isPublic = (flags & PublicFlag) != 0;
        method.returnType = reader.Text("method return type");
        type.methods.push_back(std::move(method));
    }
    return type;
}

}  // namespace

std::vector<std::uint8_t> AssemblyImage::Serialize() const {
    ImageWriter writer(Magic, Version);
    writer.String(name);
    writer.U32(static_cast<std::uint32_t>(modules.size()));
    for (const auto& module : modules) {
        writer.String(module.name);
        writer.Bytes(module.bytecode);
    }
    writer.U32(static_cast<std::uint32_t>(classes.size()));
    for (const auto& type : classes) {
        writer.String(type.fullName);
        writer.String(type.module);
        writer.U32(static_cast<std::uint32_t>(type.methods.size()));
        for (const auto& method : type.methods) {
            writer.String(method.name);
            writer.U8(
                static_cast<std::uint8_t>((method.isStatic ? StaticFlag : 0) | (method.isPublic ? PublicFlag : 0)));
            writer.String(method.returnType);
        }
    }
    return writer.Take();
}

AssemblyImage AssemblyImage::Parse(std::span<const std::uint8_t> bytes) {
    ImageReader reader(bytes, Magic, Version, "assembly image");
    AssemblyImage image;
    image.name = reader.Name("assembly name");
    std::set<std::string> moduleNames;
    // At least 8 bytes per module: the two 4-byte lengths of its name and its bytecode.
    const std::uint32_t moduleCount = reader.Count("module count", 8);
    for (std::uint32_t i = 0; i < moduleCount; ++i) {
        image.modules.push_back(ReadModule(reader));
        Unique(reader, moduleNames, image.modules.back().name, "module");
    }
    std::set<std::string> classNames;
    // At least 12 bytes per class: two 4-byte name lengths and the 4-byte method count.
    const std::uint32_t classCount = reader.Count("class count", 12);
    for (std::uint32_t i = 0; i < classCount; ++i) {
        image.classes.push_back(ReadClass(reader, moduleNames));
        Unique(reader, classNames, image.classes.back().fullName, "class");
    }
    reader.ExpectEnd();
    return image;
}

}  // namespace Kelvane::Interpreter
