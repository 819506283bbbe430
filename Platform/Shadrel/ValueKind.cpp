/*
 * Translates value kinds to text names and back by scanning one shared table, so the two
 * directions cannot disagree.
 */
#include "Platform/Shadrel/ValueKind.h"

#include <array>
#include <utility>

namespace Kelvane::Shadrel {

namespace {
constexpr std::array<std::pair<ValueKind, std::string_view>, 5> Names{{
    {ValueKind::Int32, "int32"},
    {ValueKind::Int64, "int64"},
    {ValueKind::Float, "float"},
    {ValueKind::Double, "double"},
    {ValueKind::String, "string"},
}};
}  // namespace

// A number outside the enum yields "unknown", which ValueKindNamed does not accept back.
std::string_view NameOf(ValueKind kind) noexcept {
    for (const auto& [known, name] : Names) {
        if (known == kind) return name;
    }
    return "unknown";
}

// The match is exact, so "Int32" gives nullopt.
std::optional<ValueKind> ValueKindNamed(std::string_view name) noexcept {
    for (const auto& [kind, known] : Names) {
        if (known == name) return kind;
    }
    return std::nullopt;
}

}  // namespace Kelvane::Shadrel
