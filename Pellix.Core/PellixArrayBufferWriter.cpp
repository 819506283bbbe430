#include "Pellix.Core/PellixArrayBufferWriter.h"

#include "Pellix.Core/PellixErrors.h"

namespace Pellix::Core {

PellixArrayBufferWriter::PellixArrayBufferWriter(std::int32_t initialSizeHint)
    : _bufferWriter(std::make_shared<Internal::ArrayBuffer>(initialSizeHint)) {}

PellixArrayBufferWriter::PellixArrayBufferWriter(std::shared_ptr<Internal::ArrayBuffer> bufferWriter)
    : _bufferWriter(std::move(bufferWriter)) {
    // Tests the member, since the parameter has already been moved from.
    if (!_bufferWriter) {
        throw ArgumentNullError("bufferWriter");
    }
}

}  // namespace Pellix::Core
