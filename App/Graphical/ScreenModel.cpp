#include "App/Graphical/ScreenModel.h"

namespace Kelvane::App::Graphical {

std::string ScreenModel::Slug() const {
    if (dialog) return dialog->asksToQuit ? "quit" : "dialog";
    if (kind == Kind::Scene) return "game";
    if (downloading) return "download";
    return startCaption ? "start" : "boot";
}

}  // namespace Kelvane::App::Graphical
