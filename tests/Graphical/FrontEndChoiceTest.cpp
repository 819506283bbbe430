// Which front end a run gets.

#include <gtest/gtest.h>

#include <vector>

#include "App/FrontEndChoice.h"

namespace {

using Kelvane::App::ChooseFrontEnd;
using Kelvane::App::FrontEndKind;
using Kelvane::App::FrontEndRequest;

TEST(FrontEndChoiceTest, TheOneAskedForElseTheWindowWhereThereIsADisplay) {
    struct Case {
        const char* why;
        FrontEndRequest request;
        bool display;
        bool terminal;
        FrontEndKind chosen;
    };
    const std::vector<Case> cases{
        {"a display", {}, true, true, FrontEndKind::Graphical},
        {"a display, output piped", {}, true, false, FrontEndKind::Graphical},
        {"no display, a terminal", {}, false, true, FrontEndKind::Terminal},
        {"neither", {}, false, false, FrontEndKind::Headless},
        {"--gui without a display", {true, false, false}, false, false, FrontEndKind::Graphical},
        {"--terminal on a desktop", {false, true, false}, true, false, FrontEndKind::Terminal},
        {"--headless on a desktop", {false, false, true}, true, true, FrontEndKind::Headless},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseFrontEnd(c.request, c.display, c.terminal), c.chosen) << c.why;
}

}  // namespace
