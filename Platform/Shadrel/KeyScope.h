#pragma once

#include <cstdint>
#include <string_view>

namespace Kelvane::Shadrel {

// The two process-wide keys: the static one is built into the application, the dynamic one travels with the
// resource package.
enum class KeyScope : std::uint8_t { Static, Dynamic };

constexpr std::string_view NameOf(KeyScope scope) noexcept { return scope == KeyScope::Static ? "static" : "dynamic"; }

}  // namespace Kelvane::Shadrel
