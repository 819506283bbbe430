#pragma once
// A slider widget showing a value from 0 to 1 (progress bars).

#include "Platform/Zeltra/Objects/Component.h"

namespace Zeltra {

class Slider : public Component {
public:
    float value() const noexcept { return _value; }
    // Clamped to 0..1; NaN becomes 0.
    void SetValue(float value) noexcept;

private:
    float _value = 0.0F;
};

}  // namespace Zeltra
