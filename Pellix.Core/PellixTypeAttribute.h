#pragma once
// Marks a class, struct or interface for the build-time code generator (not inherited by derived types). Keeps
// nothing at run time; declare it in the type as `static constexpr Pellix::Core::PellixTypeAttribute PellixType{};`.

namespace Pellix::Core {

struct PellixTypeAttribute {
    bool autoCollect = true;
    bool containNonPublicMembers = false;
    bool allowInheritance = true;
};

}  // namespace Pellix::Core
