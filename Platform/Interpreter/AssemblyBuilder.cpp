#include "Platform/Interpreter/AssemblyBuilder.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaAnnotations.h"
#include "Platform/Interpreter/ScriptException.h"

namespace Kelvane::Interpreter {

namespace {

// Writer callback for lua_dump, which may deliver the bytecode in several pieces, so each is
// appended. Returning 0 tells Lua to go on.
int AppendChunk(lua_State*, const void* data, std::size_t size, void* target) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(target);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
    return 0;
}

std::vector<std::uint8_t> Compile(std::string_view source, const std::string& chunkName) {
    // The state serves this one compilation and is closed on every way out, including the throws
    // below.
    const std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    if (!state) throw InvalidOperationException("Lua could not allocate a state to compile with.");
    lua_State* L = state.get();
    // The "@" tells Lua that the chunk name is a file name, so messages begin like
    // "Game/Board.lua:3:" instead of quoting the source.
    const std::string name = "@" + chunkName;
    // Mode "t" accepts source text only; a precompiled chunk is refused as an error.
    if (luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t") != LUA_OK) {
        throw ScriptException(lua_tostring(L, -1));
    }
    std::vector<std::uint8_t> bytecode;
    lua_dump(L, &AppendChunk, &bytecode, 0);
    return bytecode;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw IOException(fmt::format("Cannot read '{}'.", file.string()));
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

AssemblyBuilder::AssemblyBuilder(std::string assemblyName) { _image.name = std::move(assemblyName); }

// A source that is refused leaves the image unchanged: the duplicate checks, the annotations and
// the compilation all come before the module is stored.
void AssemblyBuilder::AddModule(const std::string& moduleName, std::string_view source, const std::string& chunkName) {
    const auto sameModule = [&](const ImageModule& module) { return module.name == moduleName; };
    if (std::any_of(_image.modules.begin(), _image.modules.end(), sameModule)) {
        throw ArgumentException(fmt::format("Module '{}' is added twice.", moduleName), "moduleName");
    }
    const auto classes = ReadClassAnnotations(source, moduleName, chunkName);
    for (const auto& type : classes) {
        // Class names must be unique across the whole assembly, not just within a module, so each
        // new class is compared with those of the modules added earlier.
        for (const auto& known : _image.classes) {
            if (known.fullName == type.fullName) {
                throw ArgumentException(fmt::format("Class '{}' is declared by module '{}' and by '{}'.", type.fullName,
                                                    known.module, moduleName),
                                        "source");
            }
        }
    }
    _image.modules.push_back(ImageModule{moduleName, Compile(source, chunkName)});
    _image.classes.insert(_image.classes.end(), classes.begin(), classes.end());
}

AssemblyImage AssemblyBuilder::FromDirectory(const std::filesystem::path& root, std::string assemblyName) {
    static const std::regex segment(R"([A-Za-z_]\w*)");
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".lua") sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) throw ArgumentException(fmt::format("No .lua sources below '{}'.", root.string()), "root");
    AssemblyBuilder builder(std::move(assemblyName));
    for (const auto& file : sources) {
        const auto relative = std::filesystem::relative(file, root).replace_extension();
        std::string moduleName;
        for (const auto& part : relative) {
            if (!std::regex_match(part.string(), segment)) {
                throw ArgumentException(
                    fmt::format("'{}' does not make a module name (use letters, digits and _).", file.string()),
                    "root");
            }
            moduleName += (moduleName.empty() ? "" : ".") + part.string();
        }
        builder.AddModule(moduleName, ReadFile(file), std::filesystem::relative(file, root).generic_string());
    }
    return builder.Image();
}

}  // namespace Kelvane::Interpreter
