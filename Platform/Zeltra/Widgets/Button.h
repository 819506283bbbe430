#pragma once
// A button widget with a click event.

#include "Platform/Zeltra/Widgets/ButtonClickedEvent.h"
#include "Platform/Zeltra/Objects/Component.h"

namespace Zeltra {

class Button : public Component {
public:
    ButtonClickedEvent& onClick() noexcept { return _onClick; }

    bool interactable() const noexcept { return _interactable; }
    void SetInteractable(bool interactable) noexcept { _interactable = interactable; }

    // True when a click would be taken: the button is alive and interactable, its object is active in hierarchy
    // and no canvas group on it or an ancestor is non-interactable.
    bool IsClickable() const;
    // A programmatic click (front ends, tests): invokes the listeners when IsClickable(); returns whether it did.
    bool Click();

private:
    ButtonClickedEvent _onClick;
    bool _interactable = true;
};

}  // namespace Zeltra
