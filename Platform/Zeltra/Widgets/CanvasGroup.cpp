/*
 * Keeps opacity within range, testing NaN first because std::clamp cannot order it.
 */
#include "Platform/Zeltra/Widgets/CanvasGroup.h"

#include <algorithm>
#include <cmath>

namespace Zeltra {

void CanvasGroup::SetAlpha(float alpha) noexcept { _alpha = std::isnan(alpha) ? 0.0F : std::clamp(alpha, 0.0F, 1.0F); }

}  // namespace Zeltra
