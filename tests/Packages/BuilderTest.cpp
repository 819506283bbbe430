// The package builder and `kelvane-pack build`: the grouping rule, reproducible bundles, kept versions, and bad
// input refused with one line and nothing half-written.

#include <gmock/gmock.h>

#include "Runtime/Bootstrap.h"
#include "tests/Packages/PackageTestSupport.h"
#include "tests/Support/RunProgram.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

// Checks how source files are grouped into bundles, that builds are reproducible and that refused
// builds leave published files alone, both through the builder class and through the command line
// tool. Whole directory trees are read into maps from relative path to bytes, so one comparison
// covers names and contents, and a missing folder counts as empty. The command line tests share a
// fixture that writes a source folder and creates a key with the tool itself before each test.
std::map<std::string, Bytes> FilesUnder(const std::filesystem::path& root) {
    std::map<std::string, Bytes> files;
    if (!std::filesystem::exists(root)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry);
    return files;
}

// The input is out of order on purpose of the check: folder bundles come first, sorted, then the
// scenes, and the locations inside a bundle are sorted too. Assets/A holds nothing but scenes, so
// it gets no folder bundle, a subfolder is not merged into its parent, and a file without a folder
// goes to "(root)".
TEST(PackageBuilder, OneBundlePerFolderAndEveryScene) {
    const auto plans = PackageBuilder::PlanBundles({"Assets/B/two.bytes", "Assets/A/x.zeltra", "Assets/B/Sub/three.txt",
                                                    "Assets/B/one.bytes", "Assets/A/y.zeltra", "top.txt"});
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const auto& plan : plans) got.emplace_back(plan.bundleName, plan.locations);
    using Group = std::pair<std::string, std::vector<std::string>>;
    EXPECT_THAT(got, ::testing::ElementsAre(Group{"(root)", {"top.txt"}},
                                            Group{"Assets/B", {"Assets/B/one.bytes", "Assets/B/two.bytes"}},
                                            Group{"Assets/B/Sub", {"Assets/B/Sub/three.txt"}},
                                            Group{"Assets/A/x.zeltra", {"Assets/A/x.zeltra"}},
                                            Group{"Assets/A/y.zeltra", {"Assets/A/y.zeltra"}}));
}

TEST(PackageBuilder, TheSameSourceGivesTheSameBytesUnderEveryScheme) {
    for (const auto& name : SchemeNames()) {
        SCOPED_TRACE(name);
        TempDirectory temp("kelvane-builder");
        const auto scheme = MakeScheme(name);
        WriteSource(temp / "source", GameFiles());
        BuildVersion(temp / "source", temp / "one", "1.0", scheme, temp / "builtin-one");
        BuildVersion(temp / "source", temp / "two", "1.0", scheme);
        const auto one = FilesUnder(temp / "one");
        EXPECT_EQ(one, FilesUnder(temp / "two"));
        EXPECT_EQ(one.size(), 2U + 3U + 3U) << "version file, manifest, three bundles and their chunk indexes";
        EXPECT_EQ(FilesUnder(temp / "builtin-one" / "main"), FilesUnder(temp / "one" / "Android" / "main"));
        // Building it again into the same tree rewrites nothing and is accepted.
        EXPECT_TRUE(BuildVersion(temp / "source", temp / "one", "1.0", scheme).addedBundles.empty());
    }
}

TEST(PackageBuilder, RebuildingAPublishedVersionWithOtherContentIsRefused) {
    TempDirectory temp("kelvane-builder");
    const auto scheme = MakeScheme("aes");
    WriteSource(temp / "source", GameFiles("code v1"));
    BuildVersion(temp / "source", temp / "server", "1.0", scheme);
    const auto before = FilesUnder(temp / "server");
    // Changes the code file in the same source folder while the version below stays 1.0, which
    // makes the second build a conflict and not a repeat.
    WriteSource(temp / "source", GameFiles("code v1 changed"));
    try {
        BuildVersion(temp / "source", temp / "server", "1.0", scheme);
        ADD_FAILURE() << "accepted";
    } catch (const PackageBuildException& error) {
        EXPECT_THAT(error.Message(), HasSubstr("version '1.0' of package 'main' already exists"));
    }
    const auto after = FilesUnder(temp / "server");
    // Each file published before must still be there with the same bytes; at() throws if one has
    // gone.
    for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name;
    EXPECT_EQ(TextOf(after.at("Android/main/main.version")), "1.0");
}

struct BadInput {
    const char* name;
    std::vector<std::string> arguments;  // {src}, {root}, {aes} and a leading {file} are replaced
    // Only a part of the expected output line, because the test searches for it.
    std::string line;
};

class KelvanePackBuild : public ::testing::Test {
protected:
    // Takes the arguments by value, so the table rows keep their placeholders. "{file}" may have a
    // suffix: "{file}-nothing" becomes the path of a-file followed by "-nothing", since substr(6)
    // drops just the placeholder.
    Kelvane::Testing::ProgramResult Run(std::vector<std::string> arguments) {
        for (auto& argument : arguments) {
            if (argument == "{src}") argument = (temp / "source").string();
            if (argument == "{root}") argument = (temp / "root").string();
            if (argument == "{aes}") argument = (temp / "aes.json").string();
            if (argument.starts_with("{file}")) argument = (temp / "a-file").string() + argument.substr(6);
        }
        return Kelvane::Testing::RunProgram(KELVANE_PACK_PATH, arguments);
    }
    void SetUp() override {
        WriteSource(temp / "source", GameFiles());
        // A plain file where a folder is expected. Used as the output root it cannot hold
        // subfolders, whatever rights the tests run with, unlike a folder with its write
        // permission removed.
        WriteFile(temp / "a-file", Bytes{1});
        // Comes after the temporary files because the tool writes its key beside them. If it
        // fails, the ASSERT keeps the test body from running without a key.
        ASSERT_EQ(Run({"keygen", "--scheme", "aes", "--out", "{aes}"}).exitCode, 0);
    }
    TempDirectory temp{"kelvane-pack-build"};
};

// Without --platform the folder is the one a launcher on this host asks for (StandaloneLinux64 on Linux).
TEST_F(KelvanePackBuild, BuildsAVersionForThisHostsLauncherAndInspectPrintsItsManifest) {
    const auto built = Run({"build", "--unsigned", "{src}", "--out", "{root}", "--version", "1.0", "--scheme", "aes",
                            "--config", "{aes}", "--builtin", (temp / "builtin").string()});
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_THAT(built.output, HasSubstr("main version 1.0: 3 bundles (3 new), 4 assets"));
    EXPECT_EQ(Kelvane::Core::Bootstrap::GetPlatform(), "StandaloneLinux64");
    EXPECT_EQ(TextOf(ReadFile(temp / "root" / "StandaloneLinux64" / "main" / "main.version")), "1.0");
    EXPECT_TRUE(std::filesystem::exists(temp / "builtin" / "main" / "main_1.0.manifest"));

    const auto manifest = (temp / "root" / "StandaloneLinux64" / "main" / "main_1.0.manifest").string();
    const auto inspected = Run({"inspect", manifest, "--scheme", "aes", "--config", "{aes}"});
    ASSERT_EQ(inspected.exitCode, 0) << inspected.output;
    EXPECT_THAT(inspected.output, HasSubstr(std::string("\"location\": \"") + SceneLocation + "\""));
    EXPECT_THAT(inspected.output, HasSubstr("\"kind\": \"scene\""));
    EXPECT_THAT(inspected.output, HasSubstr("\"scheme\": \"aes\""));
    const auto plain = Run({"inspect", manifest});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_THAT(plain.output, HasSubstr("is not a readable manifest: it does not start like a package manifest"));
}

// Diff gives the bytes a client of 1.0 fetches for 1.1, as the package's delta plan counts them; inspect prints a
// chunk index; --format 1 writes whole bundles without indexes.
TEST_F(KelvanePackBuild, DiffCountsTheDeltaAndInspectPrintsAChunkIndex) {
    Bytes big(400'000);
    std::uint32_t seed = 9;
    for (auto& b : big) b = static_cast<std::uint8_t>((seed = seed * 1664525U + 1013904223U) >> 24);
    WriteFile(temp / "source" / "Assets/HotUpdate/Big/big.bytes", big);
    const auto build = [&](const char* version, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments{"build",    "{src}",      "--out",     "{root}",   "--version",
                                           version,    "--platform", "Android",   "--scheme", "aes",
                                           "--config", "{aes}",      "--unsigned"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto built = Run(arguments);
        ASSERT_EQ(built.exitCode, 0) << built.output;
    };
    build("1.0");
    big[200'000] ^= 0xFF;
    WriteFile(temp / "source" / "Assets/HotUpdate/Big/big.bytes", big);
    build("1.1");
    const auto diffed = Run({"diff", "{root}", "--from", "1.0", "--to", "1.1", "--platform", "Android", "--scheme",
                             "aes", "--config", "{aes}"});
    ASSERT_EQ(diffed.exitCode, 0) << diffed.output;
    EXPECT_THAT(diffed.output, HasSubstr("main 1.0 -> 1.1: 1 new bundles"));
    EXPECT_THAT(diffed.output, ::testing::MatchesRegex(R"((.|\n)*1 of [0-9]+ chunks missing, 1 ranges(.|\n)*)"));

    const auto directory = temp / "root" / "Android" / "main";
    std::string index;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".chunks") index = entry.path().string();
    ASSERT_FALSE(index.empty());
    const auto inspected = Run({"inspect", index});
    ASSERT_EQ(inspected.exitCode, 0) << inspected.output;
    EXPECT_THAT(inspected.output, HasSubstr("\"storedSize\""));
    EXPECT_THAT(inspected.output, HasSubstr("\"location\": \"Assets/HotUpdate/"));
    // The bundle holds the same index.
    auto bundle = index;
    bundle.replace(bundle.size() - std::string(".chunks").size(), std::string::npos, ".bundle");
    const auto ofBundle = Run({"inspect", bundle, "--scheme", "aes", "--config", "{aes}"});
    ASSERT_EQ(ofBundle.exitCode, 0) << ofBundle.output;
    EXPECT_EQ(ofBundle.output, inspected.output);

    build("0.9-old", {"--format", "1", "--rollback"});
    const auto manifest =
        Run({"inspect", (directory / "main_0.9-old.manifest").string(), "--scheme", "aes", "--config", "{aes}"});
    EXPECT_THAT(manifest.output, HasSubstr("\"formatVersion\": 1"));
    EXPECT_THAT(manifest.output, ::testing::Not(HasSubstr("chunks")));
}

TEST_F(KelvanePackBuild, BadInputGivesOneLineAndWritesNothing) {
    const std::vector<BadInput> cases{
        {"missing source",
         {"build", "--unsigned", "{file}-nothing", "--out", "{root}", "--version", "1"},
         "the source folder '" + (temp / "a-file").string() + "-nothing' does not exist"},
        {"unknown scheme",
         {"build", "--unsigned", "{src}", "--out", "{root}", "--version", "1", "--scheme", "rot13", "--config",
          "{aes}"},
         "unknown scheme \"rot13\": expected xor, aes, chacha20"},
        {"key of another scheme",
         {"build", "--unsigned", "{src}", "--out", "{root}", "--version", "1", "--scheme", "xor", "--config", "{aes}"},
         "holds the Aes key configuration \"AesConfig\", not the Xor one \"XorConfig\""},
        {"scheme without key",
         {"build", "--unsigned", "{src}", "--out", "{root}", "--version", "1", "--scheme", "xor"},
         "--scheme and --config go together"},
        {"root not writable",
         {"build", "--unsigned", "{src}", "--out", "{file}", "--version", "1"},
         "the output folder '" + (temp / "a-file" / "StandaloneLinux64" / "main").string() + "' is not writable"},
        {"version as a path",
         {"build", "--unsigned", "{src}", "--out", "{root}", "--version", "../1"},
         "the version '../1' is not usable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.output, HasSubstr(c.line));
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_TRUE(FilesUnder(temp / "root").empty());
    }
}

}  // namespace
}  // namespace PackagesTest
