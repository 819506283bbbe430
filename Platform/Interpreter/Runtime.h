#pragma once
// The hot-code interpreter runtime, as the launcher uses it.

#include <cstdint>
#include <memory>
#include <span>

#include "Platform/Interpreter/Assembly.h"

namespace Kelvane::Interpreter {

class Runtime {
public:
    virtual ~Runtime() = default;

    // Loads an assembly from its in-memory image; raises when the image is not loadable.
    virtual std::shared_ptr<Assembly> LoadAssembly(std::span<const std::uint8_t> image) = 0;
};

}  // namespace Kelvane::Interpreter
