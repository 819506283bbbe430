// Kelvane.Bootstrap: the launcher's static package operations, for game code.
//   GetPlatform()                                      the platform folder of the server layout ("Android", ...)
//   CreateOrGetPackage(name)                           the package of that name, made when there is none
//   UpdatePackage(package[, callbacks[, encryptionOption]])  task -> true when the package is ready
//                                                      ("Xor", "Aes", "ChaCha20"; default: the boot component's;
//                                                      a failed update destroys the package)
//   DeletePackageCache(package[, onError])             task -> true when its cached bundle files are gone
//   LoadHotUpdateScene(package, sceneName[, callbacks]) task -> true when the scene is active (on failure the
//                                                      previous scene is loaded again)
// The tasks are for Kelvane.Async.Await, which gives their value. A package (userdata "Kelvane.Package"):
//   package:Name()   package:Version() (empty before a manifest is active)
//   package:LoadText(location)                         task -> the text asset's bytes, or nil for an unknown location
// Callbacks are tables of optional functions, each called under a protected call (errors are logged):
//   update: OnStatusUpdate(status, text) OnVersionUpdate(version) OnDownloadPrompt(count, bytes) -> go ahead?
//           OnDownloadProgress(progress, currentCount, totalCount, currentBytes, totalBytes) OnDownloadStart()
//           OnDownloadComplete() OnError(message)
//   scene:  OnStatusUpdate(status, text) OnProgressUpdate(progress) OnError(message)
// A prompt that fails declines the download.

#include <fmt/format.h>

#include <array>
#include <memory>
#include <string_view>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/AwaitableTypes.h"
#include "Platform/Interpreter/LuaCallback.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/LuaUserdata.h"
#include "Platform/Interpreter/LuaTask.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/Encrypt/EncryptionOption.h"
#include "Runtime/PackageText.h"

namespace Kelvane::Core {

namespace {

namespace Lua = Interpreter::Lua;
using Interpreter::LuaCallback;
using Interpreter::TaskResult;
using Interpreter::TaskValue;
using PackagePointer = std::shared_ptr<Packages::Package>;
using Callback = std::shared_ptr<const LuaCallback>;

constexpr const char* PackageType = "Kelvane.Package";

int PushString(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// ---- packages ----

const PackagePointer& PackageArg(lua_State* L, int index, const char* name) {
    return *static_cast<PackagePointer*>(Lua::UserdataArg(L, index, PackageType, name));
}

void PushPackageMethods(lua_State* L);

void PushPackage(lua_State* L, PackagePointer package) {
    Lua::PushUserdata<PackagePointer>(L, PackageType, &PushPackageMethods, std::move(package));
}

// Pushes a task with a result slot that `run` fills.
template <class Run>
int PushResultTask(lua_State* L, Run&& run) {
    auto result = std::make_shared<TaskValue>();
    Interpreter::PushTask(L, run(result), result);
    return 1;
}

Async::Task<> Settle(Async::Task<bool> task, TaskResult result) {
    const bool value = co_await std::move(task);
    *result = value;
}

Async::Task<> LoadText(PackagePointer package, std::string location, TaskResult result) {
    const auto bytes = co_await LoadPackageText(*package, std::move(location));
    if (bytes) *result = std::string(bytes->begin(), bytes->end());
}

int PackageName(lua_State* L) { return PushString(L, PackageArg(L, 1, "self")->PackageName()); }

int PackageVersion(lua_State* L) { return PushString(L, PackageArg(L, 1, "self")->GetPackageVersion()); }

int PackageLoadText(lua_State* L) {
    PackagePointer package = PackageArg(L, 1, "self");
    std::string location = Lua::StringArg(L, 2, "location");
    return PushResultTask(L, [&](const TaskResult& result) { return LoadText(package, std::move(location), result); });
}

void PushPackageMethods(lua_State* L) {
    static constexpr luaL_Reg Methods[] = {
        {"Name", &Lua::Guarded<&PackageName>},
        {"Version", &Lua::Guarded<&PackageVersion>},
        {"LoadText", &Lua::Guarded<&PackageLoadText>},
        {nullptr, nullptr},
    };
    luaL_newlib(L, Methods);
}

// ---- callbacks ----

// The function in field `name` of the callbacks table at index, or nullptr when the field is nil.
Callback Field(lua_State* L, int index, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, index);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        throw ArgumentException(
            fmt::format("callbacks.{} must be a function or nil, not {}.", name, luaL_typename(L, -1)), name);
    }
    auto callback = std::make_shared<const LuaCallback>(L, -1, std::string("callbacks.") + name);
    lua_pop(L, 1);
    return callback;
}

// The callbacks table at index: none, nil or a table.
bool CallbacksArg(lua_State* L, int index, const char* name) {
    if (lua_isnoneornil(L, index)) return false;
    if (lua_type(L, index) != LUA_TTABLE) {
        throw ArgumentException(fmt::format("Argument {} ('{}') must be a table of functions or nil, not {}.", index,
                                            name, luaL_typename(L, index)),
                                name);
    }
    return true;
}

template <class Status>
std::function<void(Status)> StatusCallback(Callback callback, std::string (*text)(Status)) {
    if (!callback) return {};
    return [callback, text](Status status) {
        const std::string shown = text(status);
        callback->Call([&](lua_State* S) {
            lua_pushinteger(S, static_cast<lua_Integer>(status));
            lua_pushlstring(S, shown.data(), shown.size());
            return 2;
        });
    };
}

std::function<Async::Task<>(std::exception_ptr)> ErrorCallback(Callback callback) {
    if (!callback) return {};
    return [callback](std::exception_ptr error) -> Async::Task<> {
        const std::string message = MessageOf(error);
        callback->Call([&](lua_State* S) {
            lua_pushlstring(S, message.data(), message.size());
            return 1;
        });
        co_return;
    };
}

std::function<void()> PlainCallback(Callback callback) {
    if (!callback) return {};
    return [callback] { callback->Call({}); };
}

Update::PackageInitializationCallbacks UpdateCallbacksArg(lua_State* L, int index) {
    Update::PackageInitializationCallbacks callbacks;
    if (!CallbacksArg(L, index, "callbacks")) return callbacks;
    callbacks.OnStatusUpdate = StatusCallback(Field(L, index, "OnStatusUpdate"), &Bootstrap::GetStatusText);
    if (Callback version = Field(L, index, "OnVersionUpdate")) {
        callbacks.OnVersionUpdate = [version](const std::string& text) {
            version->Call([&](lua_State* S) { return PushString(S, text); });
        };
    }
    if (Callback prompt = Field(L, index, "OnDownloadPrompt")) {
        callbacks.OnDownloadPrompt = [prompt](std::int32_t count, std::int64_t bytes) -> Async::Task<bool> {
            bool goAhead = false;
            prompt->Call(
                [&](lua_State* S) {
                    lua_pushinteger(S, count);
                    lua_pushinteger(S, static_cast<lua_Integer>(bytes));
                    return 2;
                },
                [&](lua_State* S) { goAhead = lua_toboolean(S, -1) != 0; });
            co_return goAhead;
        };
    }
    if (Callback progress = Field(L, index, "OnDownloadProgress")) {
        callbacks.OnDownloadProgress = [progress](const Packages::DownloadProgress& report) {
            progress->Call([&](lua_State* S) {
                lua_pushnumber(S, report.progress);
                lua_pushinteger(S, report.currentDownloadCount);
                lua_pushinteger(S, report.totalDownloadCount);
                lua_pushinteger(S, static_cast<lua_Integer>(report.currentDownloadBytes));
                lua_pushinteger(S, static_cast<lua_Integer>(report.totalDownloadBytes));
                return 5;
            });
        };
    }
    callbacks.OnDownloadStart = PlainCallback(Field(L, index, "OnDownloadStart"));
    callbacks.OnDownloadComplete = PlainCallback(Field(L, index, "OnDownloadComplete"));
    callbacks.OnError = ErrorCallback(Field(L, index, "OnError"));
    return callbacks;
}

Update::SceneLoadCallbacks SceneCallbacksArg(lua_State* L, int index) {
    Update::SceneLoadCallbacks callbacks;
    if (!CallbacksArg(L, index, "callbacks")) return callbacks;
    callbacks.OnStatusUpdate = StatusCallback(Field(L, index, "OnStatusUpdate"), &Bootstrap::GetSceneLoadStatusText);
    if (Callback progress = Field(L, index, "OnProgressUpdate")) {
        callbacks.OnProgressUpdate = [progress](float value) {
            progress->Call([value](lua_State* S) {
                lua_pushnumber(S, value);
                return 1;
            });
        };
    }
    callbacks.OnError = ErrorCallback(Field(L, index, "OnError"));
    return callbacks;
}

// ---- operations ----

int GetPlatform(lua_State* L) { return PushString(L, Bootstrap::GetPlatform()); }

int CreateOrGetPackage(lua_State* L) {
    const std::string name = Lua::StringArg(L, 1, "packageName");
    PushPackage(L, Bootstrap::CreateOrGetPackage(name));
    return 1;
}

// The encryption option argument at index ("Aes", "ChaCha20", ...); the live boot component's when it is nil.
Encrypt::EncryptionOption EncryptionOptionArg(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) {
        const auto boot = Bootstrap::Instance().Lock();
        return boot ? boot->encryptionOption : Encrypt::EncryptionOption::Xor;
    }
    const auto option = Encrypt::ParseEncryptionOption(Lua::StringArg(L, index, "encryptionOption"));
    if (!option) {
        throw ArgumentException(fmt::format("Argument {} ('encryptionOption') must be {}, not '{}'.", index,
                                            Encrypt::EncryptionOptionValues(), lua_tostring(L, index)),
                                "encryptionOption");
    }
    return *option;
}

int UpdatePackage(lua_State* L) {
    PackagePointer package = PackageArg(L, 1, "package");
    auto callbacks = UpdateCallbacksArg(L, 2);
    const auto option = EncryptionOptionArg(L, 3);
    return PushResultTask(L, [&](const TaskResult& result) {
        return Settle(Bootstrap::UpdatePackage(std::move(package), std::move(callbacks), option), result);
    });
}

int DeletePackageCache(lua_State* L) {
    PackagePointer package = PackageArg(L, 1, "package");
    Callback onError;
    if (!lua_isnoneornil(L, 2)) onError = std::make_shared<const LuaCallback>(L, 2, "onError");
    return PushResultTask(L, [&](const TaskResult& result) {
        return Settle(Bootstrap::DeletePackageCache(std::move(package), ErrorCallback(onError)), result);
    });
}

Async::Task<> SettleScene(Async::Task<std::shared_ptr<Packages::SceneHandle>> load, TaskResult result) {
    const auto handle = co_await std::move(load);
    *result = handle != nullptr;
}

int LoadHotUpdateScene(lua_State* L) {
    PackagePointer package = PackageArg(L, 1, "package");
    std::string sceneName = Lua::StringArg(L, 2, "sceneName");
    auto callbacks = SceneCallbacksArg(L, 3);
    return PushResultTask(L, [&](const TaskResult& result) {
        return SettleScene(
            Bootstrap::LoadHotUpdateScene(std::move(package), std::move(sceneName), std::move(callbacks)), result);
    });
}

constexpr std::string_view Awaitable = Interpreter::AwaitableTypes::Task;

constexpr Interpreter::NativeFunction Functions[] = {
    {"GetPlatform", "string", &Lua::Guarded<&GetPlatform>},
    {"CreateOrGetPackage", PackageType, &Lua::Guarded<&CreateOrGetPackage>},
    {"UpdatePackage", Awaitable, &Lua::Guarded<&UpdatePackage>},
    {"DeletePackageCache", Awaitable, &Lua::Guarded<&DeletePackageCache>},
    {"LoadHotUpdateScene", Awaitable, &Lua::Guarded<&LoadHotUpdateScene>},
};

}  // namespace

extern const Interpreter::NativeModule BootstrapModule{"Kelvane.Bootstrap", Functions};

}  // namespace Kelvane::Core
