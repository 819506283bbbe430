/*
 * Turns key bytes into an encryption machine held in a scope's slot. The dynamic path first loads
 * the bytes through the boot stages, and throws before it touches the slot when the package or the
 * asset is missing.
 */
#include "Runtime/SecretKeys.h"

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Shadrel/EncryptorSlots.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Runtime/BootStages.h"

namespace Kelvane::Core::SecretKeys {

void Install(Shadrel::KeyScope scope, std::span<const std::uint8_t> keyBytes) {
    Shadrel::EncryptorSlots::Install(scope, std::make_shared<const Shadrel::EncryptionMachine>(keyBytes));
}

// The package and location are taken by value so the coroutine keeps them across the co_await;
// stages is a reference and must outlive the task.
Async::Task<> SetUpDynamicSecret(IBootStages& stages, std::shared_ptr<Packages::Package> package,
                                 std::string location) {
    Zeltra::Log::Info("开始设置动态密钥");
    if (!package) {
        throw InvalidOperationException("There is no default package to load the dynamic key from.");
    }
    const auto key = co_await stages.LoadPackageText(package, location);
    if (!key) {
        throw FileNotFoundException(fmt::format(
            "The package '{}' has no dynamic key text asset at '{}' (the boot setting dynamicSecretKeyPath).",
            package->PackageName(), location));
    }
    Install(Shadrel::KeyScope::Dynamic, *key);
    Zeltra::Log::Info("设置动态密钥完成");
}

}  // namespace Kelvane::Core::SecretKeys
