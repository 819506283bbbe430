#pragma once
// The order of package versions as publishers number them: "1.10" after "1.9", "2.0" after "1.0-beta".

#include <string_view>

namespace Kelvane::Core::Update {

// Compares part by part (split at '.', '_' and '-'): two runs of digits by their value, anything else as text; a
// version that ends where the other goes on is the older one ("1.0" before "1.0.1"). True when `version` comes
// before `than`.
bool IsOlderVersion(std::string_view version, std::string_view than);

}  // namespace Kelvane::Core::Update
