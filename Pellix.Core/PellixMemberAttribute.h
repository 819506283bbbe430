#pragma once
// Gives a field, property or parameter its member index for the build-time code generator.

#include <cstdint>

namespace Pellix::Core {

struct PellixMemberAttribute {
    constexpr explicit PellixMemberAttribute(std::uint16_t index) noexcept : Index(index) {}
    std::uint16_t Index;
};

}  // namespace Pellix::Core
