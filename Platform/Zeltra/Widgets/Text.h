/*
 * Stores a label's string; the constructor and SetText take it by value and move it in, so
 * temporaries are not copied.
 */
#pragma once
// A text label widget.

#include <string>

#include "Platform/Zeltra/Objects/Component.h"

namespace Zeltra {

class Text : public Component {
public:
    Text() = default;
    explicit Text(std::string text) : _text(std::move(text)) {}

    const std::string& text() const noexcept { return _text; }
    void SetText(std::string text) { _text = std::move(text); }

private:
    std::string _text;
};

}  // namespace Zeltra
