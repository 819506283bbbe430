#pragma once
// Type constants of the launcher's module: the module declares no polymorphic types, so there are none.

namespace Kelvane::Core::PellixGen {

class PellixTypeConst {
public:
    PellixTypeConst() = delete;
};

}  // namespace Kelvane::Core::PellixGen
