#include "Platform/Interpreter/LuaRuntime.h"

#include <fmt/format.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/AssemblyImage.h"
#include "Platform/Interpreter/AsyncCall.h"
#include "Platform/Interpreter/AwaitableTypes.h"
#include "Platform/Interpreter/BadImageFormatException.h"
#include "Platform/Interpreter/LuaContext.h"
#include "Platform/Interpreter/MetadataImage.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Kelvane::Interpreter {

namespace {

// Copies its names, because the parsed image ends with LoadAssembly. It keeps no reference to the
// Lua function but looks it up on each Invoke, so a Method obtained before a reload calls the
// function the module has now.
class LuaMethod final : public Method {
public:
    LuaMethod(std::shared_ptr<LuaContext> context, const ImageClass& type, ImageMethod method)
        : _context(std::move(context)), _module(type.module), _className(type.fullName), _method(std::move(method)) {}

    const std::string& Name() const override { return _method.name; }
    const std::string& ReturnType() const override { return _method.returnType; }
    bool IsStatic() const override { return _method.isStatic; }
    bool IsPublic() const override { return _method.isPublic; }

    std::optional<Async::Task<>> Invoke() override {
        if (AwaitableTypes::RunsAsCoroutine(_method.returnType)) {
            // Only the lookup runs in this protected call. Start then takes the function that
            // PushFunction left on the stack, as Run in Kelvane.Async does with its argument.
            _context->Protected([this](lua_State* L) { PushFunction(L); });
            return AsyncCall::Start(_context->State());
        }
        // Lookup and call share one protected call, so an error in either is reported the same
        // way. The last 0 of lua_call discards whatever the function returns.
        _context->Protected([this](lua_State* L) {
            PushFunction(L);
            lua_call(L, 0, 0);
        });
        return std::nullopt;
    }

private:
    // Lua errors only: no C++ object may be alive here while Lua runs.
    void PushFunction(lua_State* L) const {
        // Going through require means that the first call also runs the module's main chunk, and
        // that errors raised there surface from Invoke.
        lua_pushcfunction(L, &LuaContext::RequireFunction);
        lua_pushlstring(L, _module.data(), _module.size());
        lua_call(L, 1, 1);
        if (!lua_istable(L, -1)) {
            luaL_error(L, "module '%s' does not return the table of class '%s'", _module.c_str(), _className.c_str());
        }
        // Not a raw read: a function the class table reaches through an __index metamethod is
        // found too.
        lua_getfield(L, -1, _method.name.c_str());
        if (!lua_isfunction(L, -1)) {
            luaL_error(L, "class '%s' has no function '%s'", _className.c_str(), _method.name.c_str());
        }
        // The stack holds the class table and the function; removing the table leaves the function
        // alone on top, which is what both paths of Invoke expect.
        lua_remove(L, -2);
    }

    std::shared_ptr<LuaContext> _context;
    std::string _module;
    std::string _className;
    ImageMethod _method;
};

class LuaType final : public Type {
public:
    LuaType(const std::shared_ptr<LuaContext>& context, const ImageClass& type) : _fullName(type.fullName) {
        for (const auto& method : type.methods) _methods.push_back(std::make_shared<LuaMethod>(context, type, method));
    }

    const std::string& FullName() const override { return _fullName; }

    // Finds public static methods only, by exact name, and gives nullptr otherwise. GetMethods has
    // no such filter, so a method listed there may be missing here.
    std::shared_ptr<Method> GetMethod(std::string_view name) const override {
        for (const auto& method : _methods) {
            if (method->Name() == name && method->IsStatic() && method->IsPublic()) return method;
        }
        return nullptr;
    }

    std::vector<std::shared_ptr<Method>> GetMethods() const override { return {_methods.begin(), _methods.end()}; }

private:
    std::string _fullName;
    std::vector<std::shared_ptr<Method>> _methods;
};

class LuaAssembly final : public Assembly {
public:
    LuaAssembly(const std::shared_ptr<LuaContext>& context, const AssemblyImage& image) : _name(image.name) {
        for (const auto& type : image.classes) _types.push_back(std::make_shared<LuaType>(context, type));
    }

    const std::string& Name() const override { return _name; }

    std::shared_ptr<Type> GetType(std::string_view fullName) const override {
        const auto found =
            std::find_if(_types.begin(), _types.end(), [&](const auto& type) { return type->FullName() == fullName; });
        return found == _types.end() ? nullptr : *found;
    }

private:
    std::string _name;
    std::vector<std::shared_ptr<Type>> _types;
};

// Returns the code it is given, so a caller can log and return in one statement.
LoadImageErrorCode Refuse(LoadImageErrorCode code, const std::string& reason) {
    Zeltra::Log::Warning("The metadata image is refused: " + reason);
    return code;
}

// Why the declarations of `module` cannot be taken in `mode`; empty when they can.
std::string ConflictOf(const ModuleDeclaration& module, const NativeModule& native, MetadataMode mode) {
    for (const auto& function : module.functions) {
        const NativeFunction* found = native.Find(function.name);
        if (!found) return fmt::format("{}.{} is not a function of the native module", module.name, function.name);
        // Types are compared as text. Declaring Version of Zeltra.Application with an empty type
        // is a conflict, since the native one says 'string'.
        if (found->returnType != function.returnType) {
            return fmt::format("{}.{} is declared to return '{}', the native module returns '{}'", module.name,
                               function.name, function.returnType, found->returnType);
        }
    }
    // Comparing counts is enough: each declared name was found above, and MetadataImage::Parse
    // refuses duplicates. Declaring only Quit of Zeltra.Application's two functions gives 1
    // against 2, a conflict in this mode alone.
    if (mode == MetadataMode::Consistent && module.functions.size() != native.functions.size()) {
        return fmt::format("{} declares {} of the native module's {} functions (consistent mode declares all)",
                           module.name, module.functions.size(), native.functions.size());
    }
    return {};
}

}  // namespace

LuaRuntime::LuaRuntime() : _context(std::make_shared<LuaContext>()) {}

LuaRuntime::~LuaRuntime() = default;

std::shared_ptr<Assembly> LuaRuntime::LoadAssembly(std::span<const std::uint8_t> bytes) {
    const AssemblyImage image = AssemblyImage::Parse(bytes);
    for (const auto& module : image.modules) {
        const auto known = _context->modules.find(module.name);
        if (known != _context->modules.end() && known->second.assembly != image.name) {
            throw InvalidOperationException(
                fmt::format("Module '{}' of assembly '{}' is loaded already, from assembly '{}'.", module.name,
                            image.name, known->second.assembly));
        }
        if (FindNativeModule(module.name) || _context->IsStandardLibrary(module.name)) {
            throw InvalidOperationException(fmt::format(
                "Module '{}' of assembly '{}' has the name of a native module or library.", module.name, image.name));
        }
    }
    ForgetAssembly(image.name);
    for (const auto& module : image.modules) {
        _context->modules.emplace(module.name, LuaContext::Module{image.name, module.bytecode});
    }
    return std::make_shared<LuaAssembly>(_context, image);
}

LoadImageErrorCode LuaRuntime::LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes, MetadataMode mode) {
    MetadataImage image;
    try {
        image = MetadataImage::Parse(bytes);
    } catch (const BadImageFormatException& error) {
        return Refuse(LoadImageErrorCode::BadImageFormat, error.Message());
    }
    // First pass: checks only. Nothing is bound until every module has passed.
    for (const auto& module : image.modules) {
        const NativeModule* native = FindNativeModule(module.name);
        if (!native) {
            return Refuse(LoadImageErrorCode::UnknownModule,
                          fmt::format("it declares module '{}', which has no native implementation", module.name));
        }
        if (const std::string conflict = ConflictOf(module, *native, mode); !conflict.empty()) {
            return Refuse(LoadImageErrorCode::ConflictingDeclaration, conflict);
        }
    }
    for (const auto& module : image.modules) {
        // Adds to what earlier images bound, so a later image with fewer functions takes none
        // away.
        auto& bound = _context->bound[module.name];
        for (const auto& function : module.functions) bound.insert(function.name);
        // A module table game code holds already gains the new functions too.
        const NativeModule& native = *FindNativeModule(module.name);
        // The lambda captures references only, so a Lua error inside it skips no destructor.
        // Neither pointer used here can be null, since the first pass found the module and each
        // function.
        _context->Protected([&module, &native](lua_State* L) {
            luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
            // A module not required yet gives nil here and is skipped. Either way one value was
            // pushed, so the pop of 2 below fits both cases.
            if (lua_getfield(L, -1, module.name.c_str()) == LUA_TTABLE) {
                for (const auto& function : module.functions) {
                    lua_pushlstring(L, function.name.data(), function.name.size());
                    lua_pushcfunction(L, native.Find(function.name)->function);
                    // The key and value lie above the module table, hence -3. A raw set bypasses
                    // any __newindex of that table.
                    lua_rawset(L, -3);
                }
            }
            lua_pop(L, 2);
        });
    }
    return LoadImageErrorCode::Ok;
}

void LuaRuntime::ForgetAssembly(const std::string& name) {
    // Names are gathered first because erasing during the loop would invalidate its iterator, and
    // they must outlive the protected call.
    std::vector<std::string> forgotten;
    for (const auto& [module, loaded] : _context->modules) {
        if (loaded.assembly == name) forgotten.push_back(module);
    }
    _context->Protected([&forgotten](lua_State* L) {
        luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
        for (const auto& module : forgotten) {
            lua_pushnil(L);
            // A nil entry in the loaded table makes the next require run the module again; for a
            // module never required it changes nothing.
            lua_setfield(L, -2, module.c_str());
        }
        lua_pop(L, 1);
    });
    for (const auto& module : forgotten) _context->modules.erase(module);
}

// Relaxed order is enough, as the flag publishes no other data.
void LuaRuntime::RequestStop() noexcept { _context->stopRequested.store(true, std::memory_order_relaxed); }

}  // namespace Kelvane::Interpreter
