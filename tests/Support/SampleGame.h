#pragma once
// What the sample game's sources say it shows, read from them: a test of the sample follows the README's
// suggested edit (the greeting in samples/game/src/EntryPoint.lua) instead of failing on it.

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>

#include "tests/Support/ReadFile.h"

namespace Kelvane::Testing {

inline std::filesystem::path SampleGameDir() {
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "samples" / "game";
}

// The text of `screen.greeting:SetText("…")` in the entry script.
inline std::string SampleGreeting() {
    const auto script = ReadText(SampleGameDir() / "src" / "EntryPoint.lua");
    std::smatch match;
    if (!std::regex_search(script, match, std::regex(R"re(screen\.greeting:SetText\("([^"\\]*)"\))re"))) {
        throw std::runtime_error(
            "samples/game/src/EntryPoint.lua sets no greeting with screen.greeting:SetText(\"…\")");
    }
    return match[1];
}

}  // namespace Kelvane::Testing
