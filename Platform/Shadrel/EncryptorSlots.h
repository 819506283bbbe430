#pragma once
// The two process-wide encryptor slots, static scope and dynamic scope. The main thread installs machines;
// any thread may read a slot meanwhile and keeps the machine it read alive for as long as it holds it. Nothing is
// ever removed from a slot by the launcher; a later installation replaces the machine.

#include <memory>

#include "Platform/Shadrel/EncryptionMachine.h"
#include "Platform/Shadrel/KeyScope.h"

namespace Kelvane::Shadrel::EncryptorSlots {

// Replaces the slot's machine. An empty machine raises ArgumentNullException("machine").
void Install(KeyScope scope, std::shared_ptr<const EncryptionMachine> machine);
// The slot's machine, or nothing before the first installation.
std::shared_ptr<const EncryptionMachine> Get(KeyScope scope) noexcept;
// The slot's machine; an empty slot raises InvalidOperationException naming the scope.
std::shared_ptr<const EncryptionMachine> Require(KeyScope scope);
// Empties both slots, for tests.
void Reset() noexcept;

}  // namespace Kelvane::Shadrel::EncryptorSlots
