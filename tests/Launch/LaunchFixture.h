#pragma once
// The sample game built into a temporary directory, a CDN in front of it, and headless launches against it with
// a data directory of their own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/Support/ChildProcess.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace LaunchTest {

using Kelvane::Testing::ProgramResult;

inline std::filesystem::path SourceDir() {
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".");
}

// kelvane-cdn serving a directory on a free loopback port, stopped with SIGTERM when it goes.
class Cdn {
public:
    explicit Cdn(const std::filesystem::path& root)
        : _process(KELVANE_CDN, {"--root", root.string(), "--port", "0", "--quiet"}) {
        if (!_process.WaitForLine("http://")) throw std::runtime_error("kelvane-cdn did not print its address");
        _url = _process.Lines().front();
    }
    ~Cdn() { Stop(); }
    Cdn(const Cdn&) = delete;
    Cdn& operator=(const Cdn&) = delete;

    const std::string& Url() const noexcept { return _url; }
    void Stop() {
        if (!_stopped) _process.Kill(SIGTERM);
        _stopped = true;
    }

private:
    Kelvane::Testing::ChildProcess _process;
    std::string _url;
    bool _stopped = false;
};

class LaunchFixture : public ::testing::Test {
public:
    // Builds the sample package (version `version`) into out/; its server tree is out/server.
    void BuildSample(const std::string& version, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{"--pack", KELVANE_PACK, "--out", out.string(), "--version", version};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const auto built = Kelvane::Testing::RunProgram((SourceDir() / "samples/game/build").string(), arguments);
        ASSERT_EQ(built.exitCode, 0) << built.output;
    }

    // One headless run against `serverUrl`; stdout and stderr together.
    ProgramResult Launch(const std::string& serverUrl, const std::vector<std::string>& more = {}) const {
        return LaunchUnder({}, serverUrl, more);
    }

    // The same run started through `wrapper` (a program and its arguments that then run the launcher).
    ProgramResult LaunchUnder(const std::vector<std::string>& wrapper, const std::string& serverUrl,
                              const std::vector<std::string>& more = {}) const {
        const auto arguments = LaunchArguments(serverUrl, more);
        if (wrapper.empty()) return Kelvane::Testing::RunProgram(KELVANE_LAUNCHER, arguments);
        std::vector<std::string> wrapped(wrapper.begin() + 1, wrapper.end());
        wrapped.push_back(KELVANE_LAUNCHER);
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return Kelvane::Testing::RunProgram(wrapper.front(), wrapped);
    }

    std::vector<std::string> LaunchArguments(const std::string& serverUrl, const std::vector<std::string>& more) const {
        std::vector<std::string> arguments{
            "--headless", "--config",    config.string(),       "--resources", (out / "Resources").string(),
            "--data-dir", data.string(), "--defaultHostServer", serverUrl,     "--max-dialogs",
            "3"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    std::size_t CachedBundles() const {
        std::size_t count = 0;
        const auto cache = data / "Packages" / "main";
        if (!std::filesystem::is_directory(cache)) return 0;
        for (const auto& entry : std::filesystem::directory_iterator(cache)) {
            count += entry.path().extension() == ".bundle" ? 1 : 0;
        }
        return count;
    }

    Kelvane::Testing::TempDirectory temp{"kelvane-launch"};
    std::filesystem::path out = temp / "sample";
    std::filesystem::path data = temp / "data";
    std::filesystem::path config = SourceDir() / "samples/game/launcher.json";  // the launcher's settings
};

}  // namespace LaunchTest
