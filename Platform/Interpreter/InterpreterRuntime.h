#pragma once
// The hot-code interpreter runtime, as the launcher uses it.

#include <cstdint>
#include <memory>
#include <span>

#include "Platform/Interpreter/Assembly.h"
#include "Platform/Interpreter/LoadImageErrorCode.h"

namespace Kelvane::Interpreter {

class Runtime {
public:
    virtual ~Runtime() = default;

    // Loads an assembly from its in-memory image; raises when the image is not loadable (BadImageFormatException
    // for a malformed one).
    virtual std::shared_ptr<Assembly> LoadAssembly(std::span<const std::uint8_t> image) = 0;

    // Takes supplementary metadata for precompiled (native) modules: a native module can be bound from game code
    // only once its metadata has been loaded. Never raises; an image that is refused changes nothing.
    virtual LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image, MetadataMode mode) = 0;
};

}  // namespace Kelvane::Interpreter
