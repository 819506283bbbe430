// Publishing: the version file is replaced last, so a reader never finds a version whose manifest or bundles are
// missing; a version older than the published one needs a rollback, and `kelvane-pack build --rollback` says what
// it does.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "tests/Packages/PackageTestSupport.h"
#include "tests/Support/RunProgram.h"

namespace PackagesTest {
namespace {

using ::testing::HasSubstr;

PackageBuildOptions OptionsFor(const TempDirectory& temp, const std::string& version, const Scheme& scheme,
                               bool rollback = false) {
    PackageBuildOptions options;
    options.source = temp / "source";
    options.outRoot = temp / "server";
    options.version = version;
    options.scheme = scheme.name;
    options.encryption = scheme.publisher->EncryptionServices();
    options.manifestProcess = scheme.publisher->ManifestProcessServices();
    options.rollback = rollback;
    return options;
}

// Many folders, so a publish writes many bundles (each synced) and takes a while.
std::map<std::string, std::string> ManyFolders(const std::string& content) {
    std::map<std::string, std::string> files;
    for (int folder = 0; folder < 24; ++folder)
        files[fmt::format("Assets/Folder{}/file.bytes", folder)] = fmt::format("{} in folder {}", content, folder);
    return files;
}

// What a client finds when it reads the version file at this moment: empty when everything the version file names
// is there, else what is missing.
std::string WhatIsMissing(const std::filesystem::path& directory, const Scheme& scheme) {
    std::string version;
    try {
        version = PackageFileNames::VersionInText(Zeltra::ReadAllText(directory / "main.version"));
    } catch (const Exception&) {
        return {};  // nothing published yet
    }
    const auto manifestName = PackageFileNames::ManifestFileName("main", version);
    PackageManifest manifest;
    try {
        manifest = ManifestFile::Restore(Zeltra::ReadAll(directory / manifestName), scheme.restore.get(), "main",
                                         manifestName, version);
    } catch (const Exception& e) {
        return fmt::format("version {}: its manifest: {}", version, e.Message());
    }
    for (const auto& bundle : manifest.bundles) {
        std::error_code error;
        const auto size = std::filesystem::file_size(directory / bundle.fileName, error);
        if (error || static_cast<std::int64_t>(size) != bundle.size)
            return fmt::format("version {}: bundle {} is not complete", version, bundle.fileName);
    }
    return {};
}

TEST(Publish, AReaderOfTheVersionFileAlwaysFindsTheManifestAndBundlesItNames) {
    TempDirectory temp("kelvane-publish");
    const auto scheme = MakeScheme("chacha20");
    const auto directory = temp / "server" / "Android" / "main";
    std::atomic<bool> publishing{true};
    std::atomic<int> reads{0};
    std::string missing;
    std::thread reader([&] {
        while (publishing.load() && missing.empty()) {
            missing = WhatIsMissing(directory, scheme);
            ++reads;
        }
    });
    for (int version = 1; version <= 4; ++version) {
        WriteSource(temp / "source", ManyFolders(fmt::format("content {}", version)));
        PackageBuilder::Build(OptionsFor(temp, fmt::format("{}.0", version), scheme));
    }
    publishing = false;
    reader.join();
    EXPECT_EQ(missing, "");
    EXPECT_GT(reads.load(), 10) << "the reader ran during the publishes";
    EXPECT_EQ(TextOf(ReadFile(directory / "main.version")), "4.0");
}

TEST(Publish, AnOlderVersionNeedsARollback) {
    struct Case {
        const char* name;
        std::string published;
        std::string building;
        bool rollback;
        bool accepted;
        bool wentBack;
    };
    const Case cases[] = {
        {"newer", "1.9", "1.10", false, true, false},
        {"the same again", "2.0", "2.0", false, true, false},
        {"older", "2.0", "1.9", false, false, false},
        {"older by a part", "1.10", "1.9.9", false, false, false},
        {"older, as a rollback", "2.0", "1.9", true, true, true},
        {"newer, rollback asked", "1.0", "2.0", true, true, false},
    };
    const auto scheme = MakeScheme("xor");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDirectory temp("kelvane-publish");
        WriteSource(temp / "source", GameFiles("code " + row.published));
        PackageBuilder::Build(OptionsFor(temp, row.published, scheme));
        WriteSource(temp / "source", GameFiles("code " + row.building));
        const auto directory = temp / "server" / "Android" / "main";
        const auto before = std::distance(std::filesystem::directory_iterator(directory), {});
        try {
            const auto result = PackageBuilder::Build(OptionsFor(temp, row.building, scheme, row.rollback));
            EXPECT_TRUE(row.accepted);
            EXPECT_EQ(result.previousVersion, std::optional(row.published));
            EXPECT_EQ(result.wentBack, row.wentBack);
        } catch (const PackageBuildException& error) {
            EXPECT_FALSE(row.accepted) << error.Message();
            EXPECT_THAT(error.Message(), HasSubstr(fmt::format("version '{}' of package 'main' is older than the "
                                                               "published version '{}'",
                                                               row.building, row.published)));
            EXPECT_THAT(error.Message(), HasSubstr("pass --rollback"));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), before)
                << "nothing of the refused version is written";
        }
        EXPECT_EQ(TextOf(ReadFile(directory / "main.version")), row.accepted ? row.building : row.published);
    }
}

TEST(Publish, KelvanePackBuildRefusesAnOlderVersionAndSaysWhatARollbackDoes) {
    TempDirectory temp("kelvane-publish");
    WriteSource(temp / "source", GameFiles("code 2"));
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments{"build", (temp / "source").string(), "--out", (temp / "root").string(),
                                           "--unsigned"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Kelvane::Testing::RunProgram(KELVANE_PACK_PATH, arguments);
    };
    ASSERT_EQ(run({"--version", "2.0"}).exitCode, 0);
    WriteSource(temp / "source", GameFiles("code 1"));
    const auto refused = run({"--version", "1.0"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.output, HasSubstr("version '1.0' of package 'main' is older than the published version "
                                          "'2.0'"));
    const auto versionFile = temp / "root" / "StandaloneLinux64" / "main" / "main.version";
    EXPECT_EQ(TextOf(ReadFile(versionFile)), "2.0");

    const auto rolledBack = run({"--version", "1.0", "--rollback"});
    EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.output;
    EXPECT_THAT(rolledBack.output, HasSubstr("rolled back: the version file names 1.0 again in place of 2.0; every "
                                             "player goes back to 1.0 at their next start"));
    EXPECT_EQ(TextOf(ReadFile(versionFile)), "1.0");
}

}  // namespace
}  // namespace PackagesTest
