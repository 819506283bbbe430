#pragma once
// A text label widget.

#include <functional>
#include <string>
#include <utility>

#include "Platform/Zeltra/Objects/Component.h"

namespace Zeltra {

class Text : public Component {
public:
    Text() = default;
    explicit Text(std::string text) : _text(std::move(text)) {}

    using ChangeListener = std::function<void(const std::string& text)>;

    const std::string& text() const noexcept { return _text; }
    void SetText(std::string text) {
        _text = std::move(text);
        if (_onChange) _onChange(_text);
    }
    // Called after every SetText with the new text, so a front end sees each text even when several follow within
    // one frame. One listener; an empty one removes it.
    void SetChangeListener(ChangeListener listener) { _onChange = std::move(listener); }

private:
    std::string _text;
    ChangeListener _onChange;
};

}  // namespace Zeltra
