#pragma once
// Protected constants of the game code: the publisher turns a list of plain constants into protected ones (each
// under the static or the dynamic key), and the running game decrypts them through the key slots.
//
// The publisher's input is a JSON list, one object per constant:
//   [{"name": "MaxLives", "type": "int32", "value": 3, "scope": "static"}, ...]
// with type one of int32, int64, float, double, string and scope static or dynamic. Names are unique.
// The protected-constants file (docs/CodeProtection.md):
//   {"format": "kelvane-protected-constants", "version": 1,
//    "constants": [{"name": ..., "type": ..., "scope": ..., "salt": "<16 hex digits>", "bytes": "<hex>"}, ...]}
// A constant's salt is the first 8 bytes (little-endian) of SHA-256 of its name, so protecting the same list
// with the same keys gives the same file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Shadrel/EncryptionMachine.h"
#include "Platform/Shadrel/KeyScope.h"
#include "Platform/Shadrel/ValueKind.h"

namespace Kelvane::Shadrel {

// Alternatives in ValueKind order.
using ConstantValue = std::variant<std::int32_t, std::int64_t, float, double, std::string>;

struct PlainConstant {
    std::string name;
    KeyScope scope = KeyScope::Static;
    ConstantValue value;
};

struct ProtectedConstant {
    std::string name;
    ValueKind kind = ValueKind::Int32;
    KeyScope scope = KeyScope::Static;
    std::uint64_t salt = 0;
    std::vector<std::uint8_t> bytes;
};

namespace ProtectedConstants {

std::uint64_t SaltOf(std::string_view name);

ProtectedConstant Protect(const PlainConstant& constant, const EncryptionMachine& machine);
ConstantValue Decrypt(const ProtectedConstant& constant, const EncryptionMachine& machine);
// Through the slot of the constant's scope; an empty slot raises InvalidOperationException naming it.
ConstantValue Decrypt(const ProtectedConstant& constant);

// Raise InvalidOperationException naming `source` and the entry for malformed input.
std::vector<PlainConstant> ParsePlainList(std::string_view json, std::string_view source);
std::vector<ProtectedConstant> Read(std::string_view json, std::string_view source);
std::string Write(std::span<const ProtectedConstant> constants);

// The constant of that name, or nullptr.
const ProtectedConstant* Find(std::span<const ProtectedConstant> constants, std::string_view name) noexcept;

}  // namespace ProtectedConstants

}  // namespace Kelvane::Shadrel
