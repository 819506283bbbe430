#pragma once
// The dialogs on screen, seen and answered through their real buttons as a player would.

#include <string>
#include <vector>

#include "App/DialogView.h"

namespace DialogTest {

using Kelvane::App::DialogButton;
using Kelvane::App::DialogView;

inline std::vector<DialogView> ShownDialogs() { return DialogView::Shown(); }

inline std::vector<std::string> ShownLines() {
    std::vector<std::string> lines;
    for (const auto& dialog : DialogView::Shown()) lines.push_back(dialog.Line());
    return lines;
}

}  // namespace DialogTest
