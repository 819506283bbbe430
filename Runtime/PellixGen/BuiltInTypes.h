#pragma once
// The built-in types the launcher's module serializes. Absent and empty are distinct: an empty optional is an
// absent value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Pellix.Core/Boxed.h"

namespace Kelvane::Core::PellixGen {

// A string in the UTF-16 form.
using String = std::optional<std::u16string>;
using ByteArray = std::optional<std::vector<std::uint8_t>>;
// An array of boxed values of any run-time type.
using BoxedArray = std::optional<std::vector<Pellix::Core::Boxed>>;
// A list of strings, each of which may be absent: the form of the assembly list file.
using StringList = std::optional<std::vector<std::optional<std::u16string>>>;

// The name of the module that defines the launcher's serializable types.
inline constexpr const char* ModuleName = "Kelvane.Core";

}  // namespace Kelvane::Core::PellixGen
