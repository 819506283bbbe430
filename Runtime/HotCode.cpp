#include "Runtime/HotCode.h"

#include <fmt/format.h>

#include <exception>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/AwaitableTypes.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Runtime/Misc/MessageBox.h"
#include "Runtime/PackageText.h"
#include "Runtime/PellixGen/AotList.h"
#include "Runtime/Scripting/ScriptBindings.h"

namespace Kelvane::Core {

namespace {

// Exit status of the application after the game code could not be entered.
constexpr int FailedEntryExitCode = 1;

// Matches by type name; for other return types the call counts as finished once Invoke returns.
bool IsAwaitedType(const std::string& returnType) {
    namespace Types = Interpreter::AwaitableTypes;
    return returnType == Types::Task || returnType == Types::ValueTask || returnType == Types::StandardTask;
}

// The strings are taken by value so that the coroutine frame owns them while the dialog is open.
Async::Task<> ShowThenQuit(std::string content, std::string ok, std::string no) {
    try {
        // The answer is ignored: either button, or false because no dialog could be built, leads
        // to Quit.
        co_await Misc::MessageBox::Show("错误", std::move(content), std::move(ok), std::move(no));
    } catch (const OperationCanceledException&) {
        // closed without an answer: the application quits all the same
    }
    Zeltra::Application::Quit(FailedEntryExitCode);
}

}  // namespace

Async::Task<> HotCode::LoadMetadataForAOTAssemblies(std::shared_ptr<Packages::Package> package,
                                                    Interpreter::Runtime& runtime, std::string aotDllListFilePath) {
    RegisterScriptBindings();
    if (!package->IsLocationKnown(aotDllListFilePath)) {
        throw FileNotFoundException(fmt::format("The package '{}' has no assembly list at '{}' (the boot setting "
                                                "aotDllListFilePath).",
                                                package->PackageName(), aotDllListFilePath));
    }
    const auto listBytes = co_await LoadRequiredPackageText(*package, aotDllListFilePath);
    const auto list = PellixGen::AotList::Decode(listBytes);
    if (!list) {
        throw InvalidOperationException(
            fmt::format("The assembly list '{}' is empty: it names no list of assemblies.", aotDllListFilePath));
    }
    for (const auto& entry : *list) {
        const std::string location = entry.value_or("");
        if (!entry || !package->IsLocationKnown(location)) {
            Zeltra::Log::Error("未找到 AOT DLL: " + location);
            continue;
        }
        const auto image = co_await LoadRequiredPackageText(*package, location);
        runtime.LoadMetadataForAOTAssembly(image, Interpreter::MetadataMode::SuperSet);
    }
}

Async::Task<> HotCode::LoadHotCode(std::shared_ptr<Interpreter::Assembly> hotUpdateAss, std::string hotUpdateClassName,
                                   std::string hotUpdateMethodName) {
    const auto type = hotUpdateAss->GetType(hotUpdateClassName);
    const auto method = type ? type->GetMethod(hotUpdateMethodName) : nullptr;
    if (!method) {
        Zeltra::Log::Error(fmt::format(
            "The game code has no {} '{}' (the boot setting {}).", type ? "public static method" : "class",
            type ? hotUpdateMethodName : hotUpdateClassName, type ? "hotUpdateMethodName" : "hotUpdateClassName"));
        co_await ShowThenQuit("代码异常，请联系客服", {}, "Cancel");
        co_return;
    }
    std::exception_ptr error;
    try {
        auto awaitable = method->Invoke();
        if (awaitable && IsAwaitedType(method->ReturnType())) co_await std::move(*awaitable);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    Zeltra::Log::Error(fmt::format("调用热更新方法 {} 失败: {}", hotUpdateMethodName, FullText(error)));
    co_await ShowThenQuit("函数调用失败: " + MessageOf(error), "退出", {});
}

}  // namespace Kelvane::Core
