#pragma once
// The five screens a player meets, as the window's screen model: the start screen, the download prompt, the
// download at half, an error dialog and the game (the sample game's widgets).

#include <string>
#include <vector>

#include "App/Graphical/ScreenModel.h"

namespace GraphicalTest {

using Kelvane::App::SceneWidget;
using Kelvane::App::Graphical::ScreenModel;

struct NamedScreen {
    std::string name;
    ScreenModel model;
};

inline ScreenModel BootScreen() {
    ScreenModel model;
    model.kind = ScreenModel::Kind::Boot;
    model.version = "v0.1.0.1.0";
    return model;
}

inline std::vector<NamedScreen> PlayerScreens() {
    auto start = BootScreen();
    start.startCaption = "开始游戏";

    auto prompt = BootScreen();
    prompt.dialog = ScreenModel::Dialog{"提示", "需要下载 3 个文件，总大小 0.01MB。开始下载？", {"下载", "Cancel"}};

    auto download = BootScreen();
    download.downloading = true;
    download.barValue = 0.5F;
    download.status = "正在下载文件 2/4 (128.00MB/256.00MB)";
    download.progress = "50%";
    download.rate = "12.4 MB/s, 11 s left";

    auto error = BootScreen();
    error.status = "初始化失败";
    error.dialog = ScreenModel::Dialog{
        "错误",
        "初始化过程中发生异常: The game code signature does not verify against the publisher's public key. The game "
        "code is not loaded.",
        {"OK", "Cancel"}};

    ScreenModel game;
    game.kind = ScreenModel::Kind::Scene;
    using Kind = SceneWidget::Kind;
    game.items = {{Kind::Label, "v0.1.0, game 1.0"},
                  {Kind::Label, "Welcome to Number Hunt!"},
                  {Kind::Label, "欢迎回来: 3 lives, score x1.5"},
                  {Kind::Label, "Your pick: 6"},
                  {Kind::Slider, "", 0.625F},
                  {Kind::Label, "Lower than 6"},
                  {Kind::Button, "Lower", 0, true},
                  {Kind::Button, "Higher", 0, true},
                  {Kind::Button, "Guess", 0, true},
                  {Kind::Button, "Quit", 0, true}};
    game.selectedItem = 2;
    return {{"start", start}, {"prompt", prompt}, {"download", download}, {"error", error}, {"game", game}};
}

}  // namespace GraphicalTest
