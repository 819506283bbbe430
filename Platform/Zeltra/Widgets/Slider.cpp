/*
 * Limits the slider value, testing NaN first because std::clamp cannot order it.
 */
#include "Platform/Zeltra/Widgets/Slider.h"

#include <algorithm>
#include <cmath>

namespace Zeltra {

void Slider::SetValue(float value) noexcept { _value = std::isnan(value) ? 0.0F : std::clamp(value, 0.0F, 1.0F); }

}  // namespace Zeltra
