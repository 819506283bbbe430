#pragma once
// Excludes a field or property from what the build-time code generator serializes.

namespace Pellix::Core {

struct PellixIgnoreAttribute {};

}  // namespace Pellix::Core
