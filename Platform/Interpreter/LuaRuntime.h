#pragma once
// The interpreter runtime on Lua 5.4: loads assembly images (AssemblyImage.h) into one sandboxed Lua state
// (LuaContext.h), takes metadata images (MetadataImage.h) that make native modules bindable, and reflects over the
// loaded assemblies' declared classes. Main thread only, except RequestStop.

#include <memory>
#include <string>

#include "Platform/Interpreter/InterpreterRuntime.h"

namespace Kelvane::Interpreter {

class LuaContext;

class LuaRuntime final : public Runtime {
public:
    LuaRuntime();
    ~LuaRuntime() override;

    // Raises BadImageFormatException for a malformed image, InvalidOperationException for a module name that
    // another loaded assembly, a native module or a standard library already has. Loading an assembly of a name loaded before
    // replaces it: its modules run afresh when next required (a new attempt of the start sequence).
    std::shared_ptr<Assembly> LoadAssembly(std::span<const std::uint8_t> image) override;
    // Refusals are logged as warnings saying why.
    LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image, MetadataMode mode) override;

    // Any thread: game code running now or later stops with an error at its next instruction-count check.
    void RequestStop() noexcept;

private:
    void ForgetAssembly(const std::string& name);

    std::shared_ptr<LuaContext> _context;
};

}  // namespace Kelvane::Interpreter
