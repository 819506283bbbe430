#pragma once
// Group opacity and interactivity of a widget subtree.

#include "Platform/Zeltra/Objects/Component.h"

namespace Zeltra {

class CanvasGroup : public Component {
public:
    float alpha() const noexcept { return _alpha; }
    // Clamped to 0..1; NaN becomes 0.
    void SetAlpha(float alpha) noexcept;
    // A non-interactable group makes the buttons of its subtree unclickable.
    bool interactable() const noexcept { return _interactable; }
    void SetInteractable(bool interactable) noexcept { _interactable = interactable; }

private:
    float _alpha = 1.0F;
    bool _interactable = true;
};

}  // namespace Zeltra
