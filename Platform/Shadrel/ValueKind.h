#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Kelvane::Shadrel {

// The kinds of value the machine protects. The kind is part of every value's nonce, so a value protected as one
// kind never decrypts as another.
enum class ValueKind : std::uint8_t { Int32 = 1, Int64 = 2, Float = 3, Double = 4, String = 5 };

// "int32", "int64", "float", "double", "string".
std::string_view NameOf(ValueKind kind) noexcept;
std::optional<ValueKind> ValueKindNamed(std::string_view name) noexcept;

}  // namespace Kelvane::Shadrel
