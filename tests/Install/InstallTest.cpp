// The one project version as the executables report it, and the prefix `cmake --install` fills.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::Testing::RunProgram;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Executable {
    std::string name;
    std::string path;
};

// Built on the first call and kept for the run. The names are also what each program must print in
// front of its version.
const std::vector<Executable>& Executables() {
    static const std::vector<Executable> executables{
        {"kelvane-launcher", KELVANE_LAUNCHER}, {"kelvane-pack", KELVANE_PACK}, {"kelvane-cdn", KELVANE_CDN}};
    return executables;
}

// The version output is compared whole, so an extra line or a missing newline fails; the help text
// may change as long as it starts with the name and mentions --version.
TEST(Version, EveryExecutablePrintsTheProjectVersionAndItsHelp) {
    for (const auto& executable : Executables()) {
        SCOPED_TRACE(executable.name);
        const auto version = RunProgram(executable.path, {"--version"});
        EXPECT_EQ(version.output, executable.name + " " + KELVANE_PROJECT_VERSION + "\n");
        EXPECT_EQ(version.exitCode, 0);
        const auto help = RunProgram(executable.path, {"--help"});
        EXPECT_THAT(help.output, StartsWith(executable.name + ": "));
        EXPECT_THAT(help.output, HasSubstr("--version"));
        EXPECT_EQ(help.exitCode, 0);
    }
}

TEST(Version, TheLauncherLogsItAtStartUp) {
    const auto run = RunProgram(KELVANE_LAUNCHER, {"--headless", "--max-dialogs", "0"});
    EXPECT_THAT(run.output,
                HasSubstr(std::string("[Info] kelvane-launcher ") + KELVANE_PROJECT_VERSION + " starting\n"));
}

// Installs one component from the build tree into a temporary prefix, then looks at what arrived.
// The false cases count as much as the true ones, since they keep private headers, the application
// and the executables out of the component.
TEST(Install, TheDevelopmentComponentHoldsPublicHeadersLibrariesAndThePackage) {
    Kelvane::Testing::TempDirectory prefix("kelvane-install");
    const auto install = RunProgram(KELVANE_CMAKE, {"--install", KELVANE_BINARY_DIR, "--component", "Development",
                                                    "--prefix", prefix.path().string()});
    ASSERT_EQ(install.exitCode, 0) << install.output;
    struct Case {
        std::string path;
        bool installed;
    };
    const std::vector<Case> cases{
        {"include/Pellix.Core/PellixSerializer.h", true},
        {"include/Pellix.Core/Internal/TypeTraits.h", true},  // included by the public templates
        {"include/Pellix.Core/Internal/UnicodeCategories.h", false},
        {"include/Platform/Packages/ResourcePackageManager.h", true},
        {"include/Platform/Packages/Internal", false},
        {"include/Runtime/Encrypt/Schemes.h", true},
        {"include/App", false},
        {"include/Tools", false},
        {"lib/libpellix_core.a", true},
        {"lib/libkelvane_runtime.a", true},
        {"lib/cmake/Kelvane/KelvaneConfig.cmake", true},
        {"lib/cmake/Kelvane/KelvaneConfigVersion.cmake", true},
        {"lib/cmake/Kelvane/KelvanePellixTargets.cmake", true},
        {"lib/cmake/Kelvane/KelvaneRuntimeTargets.cmake", true},
        {"lib/pkgconfig/pellix.pc", true},
        {"bin", false},  // the executables are the Tools component
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::filesystem::exists(prefix / c.path), c.installed) << c.path;
    }
    // Runs the header check on the real tree, so an installed header that includes something left
    // behind fails the test.
    const auto check = RunProgram(KELVANE_CHECK_HEADERS, {(prefix / "include").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST(Install, TheHeaderCheckRefusesMissingIncludesAndOtherLibrariesInternals) {
    struct Case {
        std::string name;
        std::string header;
        std::string content;
        std::string problem;  // empty: accepted
    };
    const std::vector<Case> cases{
        {"own internal", "Pellix.Core/Writer.h", "#include \"Pellix.Core/Internal/A.h\"\n", ""},
        {"system header", "Runtime/X.h", "#include <vector>\n#include \"Pellix.Core/Writer.h\"\n", ""},
        {"missing", "Runtime/X.h", "#include \"Runtime/Gone.h\"\n",
         "includes \"Runtime/Gone.h\", which is not installed"},
        {"other internal", "Runtime/X.h", "  #  include \"Pellix.Core/Internal/A.h\"\n",
         "an Internal header of another library"},
        {"sibling platform internal", "Platform/Net/X.h", "#include \"Platform/Packages/Internal/B.h\"\n",
         "an Internal header of another library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane::Testing::TempDirectory include("kelvane-headers");
        include.Write("Pellix.Core/Internal/A.h", "#pragma once\n");
        include.Write("Pellix.Core/Writer.h", "#pragma once\n");
        include.Write("Platform/Packages/Internal/B.h", "#pragma once\n");
        include.Write(c.header, c.content);
        const auto check = RunProgram(KELVANE_CHECK_HEADERS, {include.path().string()});
        if (c.problem.empty()) {
            EXPECT_EQ(check.exitCode, 0) << check.output;
        } else {
            EXPECT_EQ(check.exitCode, 1);
            EXPECT_THAT(check.output, HasSubstr(c.header + ": "));
            EXPECT_THAT(check.output, HasSubstr(c.problem));
        }
    }
}

}  // namespace
