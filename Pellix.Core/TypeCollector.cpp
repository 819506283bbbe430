#include "Pellix.Core/TypeCollector.h"

namespace Pellix::Core {

void TypeCollector::ThrowNegativeSize() {
    throw ArgumentOutOfRangeError("A collection size must not be negative.", "size");
}

}  // namespace Pellix::Core
