#pragma once
// What a launcher run with --screenshot-dir showed, read from the descriptions it writes beside each picture
// ("003-dialog.txt": the screen's name, its texts, its buttons with their places), in the order shown.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "App/Graphical/ScreenLayout.h"
#include "tests/Support/ReadFile.h"

namespace GraphicalTest {

struct ShownScreen {
    std::string file;
    std::string screen;  // "start", "dialog", "game", …
    Kelvane::App::Graphical::Size size;
    std::vector<std::string> texts;
    struct Button {
        std::string caption;
        Kelvane::App::Graphical::Rect rect;
        bool enabled = true;
    };
    std::vector<Button> buttons;

    bool HasText(const std::string& part) const {
        for (const auto& text : texts) {
            if (text.find(part) != std::string::npos) return true;
        }
        return false;
    }
    const Button* Find(const std::string& caption) const {
        for (const auto& button : buttons) {
            if (button.caption == caption && button.enabled) return &button;
        }
        return nullptr;
    }
    std::string Describe() const {
        std::string all = file + ":";
        for (const auto& text : texts) all += " " + text + ";";
        for (const auto& button : buttons) all += " [" + button.caption + "]";
        return all;
    }
};

class ShownScreens {
public:
    explicit ShownScreens(std::filesystem::path directory) : _directory(std::move(directory)) {}

    // The first screen shown after the last one returned that `wanted` accepts; none after `limit`.
    std::optional<ShownScreen> WaitFor(const std::function<bool(const ShownScreen&)>& wanted,
                                       std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto next = Next(); next; next = Next()) {
                _seen.push_back(*next);
                if (wanted(*next)) return next;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // Every screen read so far, for failure messages.
    std::string Seen() const {
        std::string all;
        for (const auto& screen : _seen) all += screen.Describe() + "\n";
        return all;
    }

private:
    std::optional<ShownScreen> Next() {
        if (!std::filesystem::is_directory(_directory)) return std::nullopt;
        const std::string prefix = std::to_string(1000 + _read + 1).substr(1) + "-";
        for (const auto& entry : std::filesystem::directory_iterator(_directory)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(prefix) && entry.path().extension() == ".txt") {
                ++_read;
                return Parse(name, Kelvane::Testing::ReadText(entry.path()));
            }
        }
        return std::nullopt;
    }

    static ShownScreen Parse(const std::string& file, const std::string& text) {
        ShownScreen shown{file, {}, {}, {}, {}};
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("screen: ")) shown.screen = line.substr(8);
            if (line.starts_with("text: ")) shown.texts.push_back(line.substr(6));
            if (line.starts_with("size: ")) std::istringstream(line.substr(6)) >> shown.size.w >> shown.size.h;
            const bool disabled = line.starts_with("disabled button: ");
            if (line.starts_with("button: ") || disabled) {
                // The caption may hold spaces: the four numbers are the last words.
                std::istringstream words(line.substr(disabled ? 17 : 8));
                std::vector<std::string> parts;
                for (std::string word; words >> word;) parts.push_back(word);
                if (parts.size() < 5) continue;
                ShownScreen::Button button;
                for (std::size_t i = 0; i + 4 < parts.size(); ++i) button.caption += (i ? " " : "") + parts[i];
                const auto n = parts.size();
                button.rect = {std::stoi(parts[n - 4]), std::stoi(parts[n - 3]), std::stoi(parts[n - 2]),
                               std::stoi(parts[n - 1])};
                button.enabled = !disabled;
                shown.buttons.push_back(button);
            }
        }
        return shown;
    }

    std::filesystem::path _directory;
    int _read = 0;
    std::vector<ShownScreen> _seen;
};

}  // namespace GraphicalTest
