#include "App/FrontEndChoice.h"

namespace Kelvane::App {

FrontEndKind ChooseFrontEnd(const FrontEndRequest& request, bool hasDisplay, bool hasTerminal) {
    if (request.gui) return FrontEndKind::Graphical;
    if (request.terminal) return FrontEndKind::Terminal;
    if (request.headless) return FrontEndKind::Headless;
    return hasDisplay ? FrontEndKind::Graphical : WithoutWindow(hasTerminal);
}

FrontEndKind WithoutWindow(bool hasTerminal) { return hasTerminal ? FrontEndKind::Terminal : FrontEndKind::Headless; }

}  // namespace Kelvane::App
