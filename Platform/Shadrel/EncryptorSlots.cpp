#include "Platform/Shadrel/EncryptorSlots.h"

#include <fmt/format.h>

#include <mutex>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Shadrel::EncryptorSlots {

namespace {
// A lock held only to copy or swap the pointer. (GCC 12's std::atomic<std::shared_ptr> guards itself with a
// lock bit that the thread sanitizer cannot follow; a mutex is as fast here and checkable.)
class Slot {
public:
    std::shared_ptr<const EncryptionMachine> Load() const noexcept {
        std::lock_guard guard(_lock);
        return _machine;
    }
    void Store(std::shared_ptr<const EncryptionMachine> machine) noexcept {
        {
            std::lock_guard guard(_lock);
            _machine.swap(machine);
        }
        // The replaced machine, if this was its last owner, is freed here, outside the lock.
    }

private:
    mutable std::mutex _lock;
    std::shared_ptr<const EncryptionMachine> _machine;
};

Slot& SlotOf(KeyScope scope) noexcept {
    static Slot staticSlot;
    static Slot dynamicSlot;
    return scope == KeyScope::Static ? staticSlot : dynamicSlot;
}
}  // namespace

void Install(KeyScope scope, std::shared_ptr<const EncryptionMachine> machine) {
    if (!machine) throw ArgumentNullException("The encryption machine to install is null.", "machine");
    SlotOf(scope).Store(std::move(machine));
}

std::shared_ptr<const EncryptionMachine> Get(KeyScope scope) noexcept { return SlotOf(scope).Load(); }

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
    SlotOf(KeyScope::Static).Store(nullptr);
    SlotOf(KeyScope::Dynamic).Store(nullptr);
}

}  // namespace Kelvane::Shadrel::EncryptorSlots
