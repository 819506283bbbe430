#pragma once
// A fresh directory under the system's temporary directory, removed with its contents afterwards.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace Zeltra::Testing {

class TempDirectory {
public:
    TempDirectory() {
        static std::atomic<int> counter{0};
        _path = std::filesystem::temp_directory_path() /
                ("zeltra-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return _path; }

    // Writes `content` to the file at `relative`, creating its directories.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view content) const {
        const auto file = _path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path _path;
};

}  // namespace Zeltra::Testing
