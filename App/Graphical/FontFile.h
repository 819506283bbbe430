#pragma once
// The font the window draws with: a file named by the player (--font), else the one fontconfig offers for
// Chinese text (it must hold CJK characters; Latin comes with it).

#include <filesystem>
#include <optional>

namespace Kelvane::App::Graphical {

struct FontFile {
    std::filesystem::path path;
    int index = 0;  // the face within a collection (.ttc)

    // Raises FileNotFoundException with what to install or set when there is none.
    static FontFile Find(const std::optional<std::filesystem::path>& chosen);
};

}  // namespace Kelvane::App::Graphical
