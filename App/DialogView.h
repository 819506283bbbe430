#pragma once
// What a front end sees of the dialogs on screen: their texts and shown buttons, and clicks on those buttons.
// Dialogs are found among the objects that survive scene loads, by their root name "MessageBox".

#include <string>
#include <vector>

#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Objects/Handle.h"

namespace Kelvane::App {

enum class DialogButton { Ok, No };

class DialogView {
public:
    explicit DialogView(Zeltra::Handle<Zeltra::GameObject> root) : _root(std::move(root)) {}

    // The dialogs shown now, oldest first.
    static std::vector<DialogView> Shown();

    const Zeltra::Handle<Zeltra::GameObject>& Root() const noexcept { return _root; }
    std::string Title() const;
    std::string Content() const;
    // The buttons shown, OK first.
    std::vector<DialogButton> Buttons() const;
    std::string Caption(DialogButton button) const;
    // "title | content | [OK] [Cancel]", the content's line breaks shown as " / ".
    std::string Line() const;
    // Tells this dialog from another one shown in its place (a front end starts the choice afresh then).
    std::string Identity() const;
    // A player's click; false when the button is not shown or the click was not taken.
    bool Click(DialogButton button) const;

private:
    std::string Label(const char* path) const;

    Zeltra::Handle<Zeltra::GameObject> _root;
};

}  // namespace Kelvane::App
