#pragma once
// The widgets of the active scene as a front end shows them, in tree order: labels (Text), sliders and buttons
// of objects active in hierarchy. A button's caption is the text of its child "Text", else its object's name;
// that child is not listed as a label of its own.

#include <string>
#include <vector>

#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Objects/Handle.h"

namespace Kelvane::App {

struct SceneWidget {
    enum class Kind { Label, Slider, Button };

    Kind kind = Kind::Label;
    std::string path;  // "Canvas/Status"
    std::string text;  // a label's text, a button's caption
    float value = 0;   // a slider's value, 0..1
    bool clickable = false;
    Zeltra::Handle<Zeltra::Button> button;
};

class SceneView {
public:
    static std::string ActiveSceneName();
    static std::vector<SceneWidget> Widgets();
    // The clickable button at `path` of the active scene, or an unassigned handle.
    static Zeltra::Handle<Zeltra::Button> ClickableButton(const std::string& path);
    // The paths of every button of the active scene, shown or not, in tree order.
    static std::vector<std::string> ButtonPaths();
};

}  // namespace Kelvane::App
