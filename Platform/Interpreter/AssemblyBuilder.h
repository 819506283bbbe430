#pragma once
// Builds an assembly image from ordinary annotated Lua sources (the publisher's side of kelvane-pack assembly).
// Each source is compiled to Lua 5.4 bytecode (with line information, so tracebacks name files and lines) and
// its classes are read from its annotations (LuaAnnotations.h).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Interpreter/AssemblyImage.h"

namespace Kelvane::Interpreter {

class AssemblyBuilder {
public:
    explicit AssemblyBuilder(std::string assemblyName);

    // Adds module `moduleName` ("Game.Board") from its source; `chunkName` ("Game/Board.lua") names it in errors
    // and tracebacks. Raises ScriptException for a syntax error or bad annotations, ArgumentException for a
    // module or class already added.
    void AddModule(const std::string& moduleName, std::string_view source, const std::string& chunkName);

    const AssemblyImage& Image() const noexcept { return _image; }

    // Every *.lua file below `root`, in path order; the module name is the relative path with '/' as '.' and
    // without ".lua" ("Game/Board.lua" is "Game.Board"). Raises ArgumentException for a path that does not make
    // a module name, or when there are no sources.
    static AssemblyImage FromDirectory(const std::filesystem::path& root, std::string assemblyName);

private:
    AssemblyImage _image;
};

}  // namespace Kelvane::Interpreter
