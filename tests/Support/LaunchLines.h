#pragma once
// What tests read in the launcher's headless lines: the order of expected lines, the download prompts, the lines
// as one text for failure messages; and the version a run recorded.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Zeltra/Files/PlayerPrefs.h"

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

// The download prompt for these bundles (every one of them to download).
inline std::string DownloadPrompt(const std::vector<std::filesystem::path>& bundles) {
    std::uintmax_t bytes = 0;
    for (const auto& bundle : bundles) bytes += std::filesystem::file_size(bundle);
    return fmt::format("dialog: 提示 | 需要下载 {} 个文件，总大小 {:.2f}MB。开始下载？ | [下载] [Cancel]",
                       bundles.size(), static_cast<float>(bytes) / 1048576.0F);
}

// The version a launcher with this data directory recorded.
inline std::string RecordedVersion(const std::filesystem::path& dataDir) {
    Zeltra::PlayerPrefs::SetFile(dataDir / "PlayerPrefs.json");
    return Zeltra::PlayerPrefs::GetString("GAME_VERSION_main", "<none>");
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace Kelvane::Testing
