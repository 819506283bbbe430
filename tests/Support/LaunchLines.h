#pragma once
// What tests read in the launcher's headless lines: the order of expected lines, the download prompts, the lines
// as one text for failure messages.

#include <algorithm>
#include <string>
#include <vector>

namespace Kelvane::Testing {

// The metadata stage, the first after the update, finds no assembly list in the test packages.
inline const std::string NextStageStops =
    "dialog: 错误 | 初始化过程中发生异常: The package 'main' has no assembly list at "
    "'Assets/HotUpdate/Compiled/AOT.bytes' (the boot setting aotDllListFilePath). | [OK] [Cancel]";

// True when `wanted` appears in `lines` in this order (other lines may come between).
inline bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    auto at = lines.begin();
    for (const auto& line : wanted) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) return false;
        ++at;
    }
    return true;
}

// Download prompts among the lines.
inline long DownloadQuestions(const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.starts_with("dialog: 提示 |"); });
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace Kelvane::Testing
