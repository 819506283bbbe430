#pragma once
// What the window shows, read from the engine once a frame: the loading screen's texts and bar, or the game's
// scene, and the dialog on top (the launcher's, or the question whether to quit). Plain data: the layout is
// made from it, and a screenshot is taken when it differs from the last one.

#include <optional>
#include <string>
#include <vector>

#include "App/SceneView.h"

namespace Kelvane::App::Graphical {

struct ScreenModel {
    enum class Kind { Splash, Boot, Scene };  // Splash: before the boot component exists

    struct Dialog {
        std::string title;
        std::string content;
        std::vector<std::string> captions;  // OK first
        std::size_t selected = 0;           // the keyboard's choice
        bool asksToQuit = false;            // the question whether to quit, not the launcher's
        bool operator==(const Dialog&) const = default;
    };
    struct Item {
        SceneWidget::Kind kind = SceneWidget::Kind::Label;
        std::string text;
        float value = 0;
        bool clickable = false;
        bool operator==(const Item&) const = default;
    };

    Kind kind = Kind::Splash;
    // The loading screen.
    std::string version;
    std::string status;
    std::string progress;
    std::string rate;  // speed and time left while downloading
    bool downloading = false;
    float barValue = 0;
    std::optional<std::string> startCaption;  // while the start button is clickable
    // The game's scene, in tree order.
    std::vector<Item> items;
    std::size_t selectedItem = 0;  // the keyboard's choice among the clickable buttons
    std::optional<Dialog> dialog;

    bool operator==(const ScreenModel&) const = default;

    // A short name for the screen, for screenshot files: "start", "boot", "download", "dialog", "quit", "game".
    std::string Slug() const;
};

}  // namespace Kelvane::App::Graphical
