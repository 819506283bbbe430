#include "Pellix.Core/PellixTypeMetadata.h"

namespace Pellix::Core {

PellixTypeMetadata::Maps& PellixTypeMetadata::State() {
    static Maps& maps = *new Maps();  // never destroyed: serializers may run until the process ends
    return maps;
}

void PellixTypeMetadata::AddHasBaseType(TypeHandle handle) {
    std::lock_guard lock(HasBaseTypeLock());
    HasBaseTypeMap().Add(handle, true);
}

}  // namespace Pellix::Core
