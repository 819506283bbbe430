#include "Platform/Shadrel/EncryptorSlots.h"

#include <atomic>
#include <fmt/format.h>

#include "Platform/Async/Exceptions.h"

namespace Kelvane::Shadrel::EncryptorSlots {

namespace {
using Slot = std::atomic<std::shared_ptr<const EncryptionMachine>>;

Slot& SlotOf(KeyScope scope) noexcept {
    static Slot staticSlot;
    static Slot dynamicSlot;
    return scope == KeyScope::Static ? staticSlot : dynamicSlot;
}
}  // namespace

void Install(KeyScope scope, std::shared_ptr<const EncryptionMachine> machine) {
    if (!machine) throw ArgumentNullException("The encryption machine to install is null.", "machine");
    SlotOf(scope).store(std::move(machine));
}

std::shared_ptr<const EncryptionMachine> Get(KeyScope scope) noexcept { return SlotOf(scope).load(); }

std::shared_ptr<const EncryptionMachine> Require(KeyScope scope) {
    auto machine = Get(scope);
    if (!machine) {
        throw InvalidOperationException(fmt::format(
            "No {0} key is installed, so a value protected under the {0} key cannot be decrypted yet; install the "
            "{0} key first.",
            NameOf(scope)));
    }
    return machine;
}

void Reset() noexcept {
    SlotOf(KeyScope::Static).store(nullptr);
    SlotOf(KeyScope::Dynamic).store(nullptr);
}

}  // namespace Kelvane::Shadrel::EncryptorSlots
