// kelvane-launcher: the boot scene with the start sequence, behind a window, a terminal or a headless front end.

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/BootScene.h"
#include "App/BootSettings.h"
#include "App/FrontEndChoice.h"
#include "App/Graphical/GraphicalFrontEnd.h"
#include "App/HeadlessFrontEnd.h"
#include "App/TerminalFrontEnd.h"
#include "Kelvane/Version.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Engine/Engine.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/Misc/MessageBox.h"

namespace {

using Kelvane::App::DialogButton;

struct LauncherOptions {
    bool gui = false;
    bool headless = false;
    bool terminal = false;
    std::optional<std::filesystem::path> font;
    std::optional<std::filesystem::path> screenshotDir;
    std::vector<DialogButton> answers;
    int maxDialogs = 20;
    std::vector<std::string> presses;
    bool reportFrames = false;
    std::optional<std::filesystem::path> config;
    std::optional<std::filesystem::path> resources;
    std::optional<std::filesystem::path> packages;
    std::optional<std::filesystem::path> dataDir;
    std::map<std::string, std::string> settings;
};

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> split(1);
    for (const char c : list) {
        if (c == ',') {
            split.emplace_back();
        } else {
            split.back().push_back(c);
        }
    }
    return split;
}

// "ok,no,ok": one option value, split here, so the option never takes the next command-line word as an answer.
std::vector<DialogButton> ParseAnswers(const std::string& answers) {
    std::vector<DialogButton> parsed;
    if (answers.empty()) return parsed;
    for (const auto& answer : SplitList(answers)) {
        if (answer == "ok") {
            parsed.push_back(DialogButton::Ok);
        } else if (answer == "no") {
            parsed.push_back(DialogButton::No);
        } else {
            throw CLI::ValidationError("--answers", answer.empty() ? "each answer is ok or no, not an empty one"
                                                                   : "each answer is ok or no, not '" + answer + "'");
        }
    }
    return parsed;
}

// A dialog still shown when the frame loop ends holds the start sequence suspended in its await: cancelling it
// lets the sequence run to its end (it may show one more dialog on the way) and free itself.
void ReleasePendingDialogs() {
    for (int round = 0; round < 8 && Kelvane::Core::Misc::MessageBox::ActiveCount() > 0; ++round) {
        Kelvane::Core::Misc::MessageBox::Dispose();
    }
}

// "frames: 312, longest 3.1 ms (frame 57), between frames 1.2 ms": the frame loop's count, its longest frame and
// its longest work between two frames, after the run.
void ReportFrames() {
    const auto times = Zeltra::Engine::RunFrameTimes();
    std::cout << fmt::format("frames: {}, longest {:.1f} ms (frame {}), between frames {:.1f} ms\n", times.frames,
                             times.longestSeconds * 1000.0, times.longestFrame, times.longestBetweenSeconds * 1000.0)
              << std::flush;
}

int RunFrames(Zeltra::FrontEnd& frontEnd, bool reportFrames) {
    Zeltra::Log::Info(fmt::format("kelvane-launcher {} starting", Kelvane::Version));
    Zeltra::Engine::Start(Kelvane::App::BootScene::Name);
    const int exitCode = Zeltra::Engine::Run(frontEnd);
    if (reportFrames) ReportFrames();
    ReleasePendingDialogs();
    // The stages' package manager and its transfers end now, while the engine they unregister from still exists
    // (left to static destruction, they would outlive it).
    Kelvane::Core::Bootstrap::SetStages(nullptr);
    return exitCode;
}

// The cache, the preferences and the log go under `directory`, made when missing.
void UseDataDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(directory, error);
    if (!error) std::filesystem::create_directories(absolute, error);
    if (error || !std::filesystem::is_directory(absolute)) {
        throw Kelvane::IOException(fmt::format("The data directory '{}' cannot be used: {}.", directory.string(),
                                               error ? error.message() : "it is not a directory"));
    }
    Zeltra::Application::SetPersistentDataPath(absolute);
}

int RunHeadless(const LauncherOptions& options) {
    // A reader that went away is a failed write (EPIPE) reported like any other, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // One line per failure on stderr; stack traces go to the log file only.
    Zeltra::Log::SetStderrFirstLines(true);
    Kelvane::App::HeadlessFrontEnd frontEnd(std::cout, std::cerr, options.answers, options.maxDialogs, options.presses);
    return RunFrames(frontEnd, options.reportFrames);
}

int RunTerminal(const LauncherOptions& options) {
    Zeltra::Log::SetStderr(false);  // the screen belongs to the front end; the log file keeps every line
    int exitCode = 0;
    {
        Kelvane::App::TerminalFrontEnd frontEnd;
        exitCode = RunFrames(frontEnd, options.reportFrames);
    }
    Zeltra::Log::SetStderr(true);  // the screen is given back: a log file that failed is said now
    return exitCode;
}

// The window, or nullptr when it cannot open and the player did not ask for it (another front end is used).
std::unique_ptr<Kelvane::App::Graphical::GraphicalFrontEnd> OpenWindow(const LauncherOptions& options) {
    Kelvane::App::Graphical::GraphicalScreen::Options screen;
    screen.font = options.font;
    screen.screenshotDir = options.screenshotDir;
    screen.resources = Zeltra::Resources::Root();
    try {
        return std::make_unique<Kelvane::App::Graphical::GraphicalFrontEnd>(screen);
    } catch (const Kelvane::InvalidOperationException& error) {
        if (options.gui) throw;
        std::cerr << "kelvane-launcher: " << error.what() << " Using the " << (::isatty(1) ? "terminal" : "headless")
                  << " front end instead.\n";
        return nullptr;
    }
}

bool StdoutClosed() { return ::fcntl(STDOUT_FILENO, F_GETFL) == -1; }

int RunLauncher(const LauncherOptions& options) {
    // Under a file-size limit (ulimit -f) a write past it then fails with EFBIG, reported and retried as a full disk
    // is, instead of the signal ending the launcher in the middle of a download.
    std::signal(SIGXFSZ, SIG_IGN);
    using Kelvane::App::FrontEndKind;
    const bool hasTerminal = ::isatty(0) && ::isatty(1);
    auto kind = Kelvane::App::ChooseFrontEnd({options.gui, options.terminal, options.headless},
                                             Kelvane::App::Graphical::Window::DisplayAvailable(), hasTerminal);
    // Its report is all a headless run gives: with stdout closed there is no point starting (checked before any
    // file is opened, which would take the free descriptor 1).
    if (kind == FrontEndKind::Headless && StdoutClosed()) {
        std::cerr << "kelvane-launcher: stdout is closed; the headless front end writes its report there.\n";
        return Kelvane::App::HeadlessFrontEnd::OutputFailedExitCode;
    }
    if (options.dataDir) UseDataDirectory(*options.dataDir);
    Kelvane::App::BootSettings settings;
    if (options.config) settings.LoadFile(*options.config);
    for (const auto& [name, value] : options.settings) settings.SetText(name, value);
    if (options.resources) Zeltra::Resources::SetRoot(*options.resources);
    if (options.packages) Kelvane::Packages::PackageManagerSettings::SetDefaultBuiltinRoot(*options.packages);
    // Without the dialog template no question could reach the player, and the start sequence would retry unseen.
    if (!Zeltra::Resources::LoadPrefab("Prefabs/MessageBox")) {
        throw Kelvane::FileNotFoundException(fmt::format(
            "The built-in resources at '{}' have no usable dialog template Prefabs/MessageBox (a malformed one is "
            "logged above); point --resources at the launcher's Resources directory.",
            Zeltra::Resources::Root().string()));
    }

    Kelvane::App::BootScene::Register([settings](Kelvane::Core::Bootstrap& bootstrap) { settings.ApplyTo(bootstrap); });
    if (kind == FrontEndKind::Graphical) {
        if (auto window = OpenWindow(options)) return RunFrames(*window, options.reportFrames);
        kind = Kelvane::App::WithoutWindow(hasTerminal);
    }
    if (kind == FrontEndKind::Headless) return RunHeadless(options);
    return RunTerminal(options);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"kelvane-launcher: starts the game — updates its package, verifies and loads its code, enters it."};
    LauncherOptions options;
    cli.set_version_flag("--version", "kelvane-launcher " + std::string(Kelvane::Version));
    auto* gui = cli.add_flag("--gui", options.gui,
                             "The window (the default where there is a display: DISPLAY or WAYLAND_DISPLAY)");
    auto* headless = cli.add_flag(
        "--headless", options.headless,
        "Plain lines on stdout instead of a screen; the start button is pressed at once (the default without a "
        "display when stdin or stdout is not a terminal)");
    cli.add_flag("--terminal", options.terminal,
                 "The terminal screen even where there is a display or stdin or stdout is not a terminal")
        ->excludes(headless)
        ->excludes(gui);
    gui->excludes(headless);
    cli.add_option("--font", options.font,
                   "Window: the font file to draw with (default: fontconfig's font for Chinese text)")
        ->check(CLI::ExistingFile);
    cli.add_option("--screenshot-dir", options.screenshotDir,
                   "Window: write a PNG of each distinct screen into this directory as it is shown");
    cli.add_option_function<std::string>(
        "--answers", [&options](const std::string& answers) { options.answers = ParseAnswers(answers); },
        "Headless: answers to the dialogs in order, comma-separated, ok (OK button) or no (No button); then ok");
    cli.add_option("--max-dialogs", options.maxDialogs,
                   "Headless: give up with exit status 3 when more dialogs than this are shown")
        ->capture_default_str()
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    cli.add_option_function<std::string>(
        "--press",
        [&options](const std::string& presses) {
            options.presses = SplitList(presses);
            for (const auto& path : options.presses) {
                if (path.empty()) throw CLI::ValidationError("--press", "each button path is non-empty");
            }
        },
        "Headless: buttons of the game's scene to press after the entry call, comma-separated paths in order "
        "(e.g. Canvas/Guess,Canvas/Quit); the run ends once they are pressed");
    cli.add_flag("--report-frames", options.reportFrames,
                 "When the launcher ends, print the number of frames and the longest one's time (its work, not the "
                 "pause to the next frame) on stdout");
    cli.add_option("--config", options.config, "JSON file with boot settings, e.g. {\"packageName\": \"main\"}")
        ->check(CLI::ExistingFile);
    cli.add_option("--resources", options.resources,
                   "Directory of the built-in resources (default: Resources beside the executable, else "
                   "../share/kelvane/Resources from it)")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--packages", options.packages,
                   "Directory of the built-in package copies, one folder per package (default: BuiltinPackages "
                   "beside the executable)")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--data-dir", options.dataDir,
                   "Directory of the package cache, the preferences and the log, made when missing (default: "
                   "$XDG_DATA_HOME/Kelvane, else ~/.local/share/Kelvane)");
    auto* settingsGroup = cli.add_option_group("Boot settings", "Override the configuration file");
    for (const auto& name : Kelvane::App::BootSettings::Names()) {
        settingsGroup->add_option_function<std::string>(
            "--" + name, [&options, name](const std::string& value) { options.settings[name] = value; },
            "Boot setting " + name + " (default: " + Kelvane::App::BootSettings::DefaultText(name) + ")");
    }
    CLI11_PARSE(cli, argc, argv);

    try {
        return RunLauncher(options);
    } catch (const std::exception& error) {
        std::cerr << "kelvane-launcher: " << Kelvane::MessageOf(error) << "\n";
        return 2;
    }
}
