// The atomic file writer: unpredictable temporaries that never follow links, kept and secret permissions,
// groups of files written all or nothing (also under kill -9), and stale temporaries tidied away.

#include "Platform/Zeltra/Files/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "tests/Support/KillDuringWork.h"
#include "tests/Support/TempDirectory.h"

namespace Zeltra {
namespace {

using Kelvane::Testing::TempDirectory;

// Drives AtomicFile against real files in a temporary directory and judges the result from
// outside: contents through ReadAllText, mode bits through ModeOf, and the directory listing
// through Names, where a forgotten temporary shows up as an extra entry. Single writes, refused
// writes and groups come first. The later tests lay out what a dead process would leave, or kill a
// writer at work, then call RemoveStaleTemporaries and compare. That call has to come before the
// targets are read, since it is the step that finishes or drops an interrupted group.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
    // The span borrows the string's buffer, so the string has to outlive the File entry that holds
    // the span; the tests keep their texts in named locals for this reason.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Uses lstat, so a symbolic link reports its own mode and not that of the file it points to. The
// mask drops the file type and keeps the permission, set-id and sticky bits. If lstat fails, the
// test is marked failed and the zeroed struct yields mode 0.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Lists one level, with hidden files, subdirectories and links included. The sort is needed
// because directory_iterator promises no order, while the tests compare against sorted lists.
std::vector<std::string> Names(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFileTest : public testing::Test {
protected:
    // A fixed umask makes the mode of a new file predictable whatever shell started the tests:
    // 0666 without the bits of 022 is 0644. The umask belongs to the whole process, so TearDown
    // puts the old one back for the tests that follow.
    void SetUp() override { previousUmask = ::umask(022); }
    void TearDown() override { ::umask(previousUmask); }

    TempDirectory directory;
    mode_t previousUmask = 0;
};

struct ModeCase {
    const char* name;
    std::optional<mode_t> existing;  // mode of a file already at the target
    AtomicFile::Permissions permissions;
    mode_t expected;
};

class AtomicFileModes : public AtomicFileTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(AtomicFileModes, NewFilesGetTheirModeAndReplacedFilesKeepTheirs) {
    const auto target = directory / "file";
    if (GetParam().existing) {
        directory.Write("file", "old");
        // chmod ignores the umask, so the file gets exactly the wanted bits; 0664 asked for at
        // creation would have come out as 0644 under the fixture's umask.
        ASSERT_EQ(::chmod(target.c_str(), *GetParam().existing), 0);
    }
    AtomicFile::Write(target, std::string_view("new"), GetParam().permissions);
    EXPECT_EQ(ReadAllText(target), "new");
    EXPECT_EQ(ModeOf(target), GetParam().expected) << std::oct << ModeOf(target);
    // The target stands alone: the temporary was renamed onto it, not copied and left behind.
    EXPECT_EQ(Names(directory.path()), std::vector<std::string>{"file"});
}

using AtomicFile::Permissions;
INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileModes,
                         testing::Values(ModeCase{"NewDefault", std::nullopt, Permissions::Default, 0644},
                                         ModeCase{"NewSecret", std::nullopt, Permissions::OwnerOnly, 0600},
                                         ModeCase{"ReplacedKeepsItsMode", 0640, Permissions::Default, 0640},
                                         ModeCase{"ReplacedKeepsAnExecutableMode", 0755, Permissions::Default, 0755},
                                         ModeCase{"SecretOverASecretStaysSecret", 0600, Permissions::OwnerOnly, 0600},
                                         ModeCase{"SecretOverAWideFileLosesGroupAndOthers", 0664,
                                                  Permissions::OwnerOnly, 0600},
                                         ModeCase{"SecretKeepsNarrowerOwnerBits", 0400, Permissions::OwnerOnly, 0400}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The synced and the unsynced write replace the same way: the whole new file, never written through a link,
// nothing left beside it.
TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> writers[] = {
        {"synced", [](const auto& target) { AtomicFile::Write(target, std::string_view("new")); }},
        {"unsynced", [](const auto& target) { AtomicFile::WriteUnsynced(target, BytesOf("new")); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        const auto victim = directory.Write("victim", "victim's data");
        const auto target = directory / "target";
        std::filesystem::remove(target);
        std::filesystem::create_symlink(victim, target);
        write(target);
        EXPECT_FALSE(std::filesystem::is_symlink(target));
        EXPECT_EQ(ReadAllText(target), "new");
        EXPECT_EQ(ReadAllText(victim), "victim's data");
        write(target);  // over a regular file
        EXPECT_EQ(ReadAllText(target), "new");
        EXPECT_EQ(Names(directory.path()), (std::vector<std::string>{"target", "victim"}));
    }
}

TEST_F(AtomicFileTest, LinksPlantedAtGuessableTemporaryNamesAreNeverFollowed) {
    const auto victim = directory.Write("victim", "victim's data");
    const auto target = directory / "key.pem";
    std::vector<std::string> planted{"key.pem.tmp", "key.pem.tmp." + std::to_string(::getpid())};
    // Covers names built from the process id and a counter. The range 0 to 63 is far wider than
    // the eight writes below, so a writer that counted up per write would run into a planted link.
    for (int n = 0; n < 64; ++n)
        planted.push_back("key.pem.tmp." + std::to_string(::getpid()) + "." + std::to_string(n));
    for (const auto& name : planted) std::filesystem::create_symlink(victim, directory / name);
    // Repeated in one process because a predictable scheme may pick a different name each time;
    // the later rounds also replace a secret that already exists.
    for (int i = 0; i < 8; ++i) AtomicFile::Write(target, std::string_view("secret"), Permissions::OwnerOnly);
    EXPECT_EQ(ReadAllText(victim), "victim's data");
    EXPECT_EQ(ReadAllText(target), "secret");
    // The links must still be there as links: a writer that deleted or renamed over a planted name
    // would leave the victim intact and yet fail here.
    for (const auto& name : planted) EXPECT_TRUE(std::filesystem::is_symlink(directory / name)) << name;
}

// The name does double duty: it labels the case and selects the setup in the test body by string
// comparison, so the two must be changed together. A name that matches neither comparison runs
// with the missing directory.
struct FailureCase {
    const char* name;
    const char* cause;
};

class AtomicFileFailures : public AtomicFileTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(AtomicFileFailures, AFailedWriteNamesTheFileAndLeavesEverythingAsItWas) {
    const std::string name = GetParam().name;
    std::filesystem::path target = directory / "nodir" / "file";
    if (name == "TargetIsADirectory") {
        target = directory / "folder";
        std::filesystem::create_directory(target);
        directory.Write("folder/inside", "kept");
    } else if (name == "ReadOnlyDirectory") {
        if (::geteuid() == 0) GTEST_SKIP() << "root writes into every directory";
        std::filesystem::create_directory(directory / "locked");
        target = directory / "locked" / "file";
        std::filesystem::permissions(directory / "locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const auto before = Names(directory.path());
    try {
        AtomicFile::Write(target, std::string_view("data"));
        FAIL() << "no error";
    } catch (const Kelvane::IOException& error) {
        EXPECT_NE(error.Message().find("'" + target.string() + "'"), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find(GetParam().cause), std::string::npos) << error.Message();
    }
    EXPECT_EQ(Names(directory.path()), before);
    if (name == "TargetIsADirectory") {
        EXPECT_EQ(ReadAllText(directory / "folder" / "inside"), "kept");
    }
    if (name == "ReadOnlyDirectory") std::filesystem::permissions(directory / "locked", std::filesystem::perms::all);
}

INSTANTIATE_TEST_SUITE_P(Causes, AtomicFileFailures,
                         testing::Values(FailureCase{"MissingDirectory", "No such file or directory"},
                                         FailureCase{"TargetIsADirectory", "Is a directory"},
                                         FailureCase{"ReadOnlyDirectory", "Permission denied"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Mixes a replaced file with a new one and gives them different permissions, so the group has to
// keep each entry's settings apart. The final listing also shows that no temporary and no commit
// record outlives a finished group.
TEST_F(AtomicFileTest, AGroupIsWrittenWhole) {
    directory.Write("a", "old a");
    const std::string a = "new a", b = "new b";
    const AtomicFile::File files[] = {{directory / "a", BytesOf(a), Permissions::OwnerOnly},
                                      {directory / "b", BytesOf(b)}};
    AtomicFile::WriteAll(files);
    EXPECT_EQ(ReadAllText(directory / "a"), a);
    EXPECT_EQ(ReadAllText(directory / "b"), b);
    EXPECT_EQ(ModeOf(directory / "a"), 0600u);
    EXPECT_EQ(Names(directory.path()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(AtomicFileTest, AGroupThatCannotBeWrittenWholeWritesNothing) {
    directory.Write("a", "old a");
    const std::string a = "new a", b = "new b";
    // The impossible target comes second on purpose: a writer that handled the entries one after
    // the other would already have replaced a when it reached b.
    const AtomicFile::File files[] = {{directory / "a", BytesOf(a)}, {directory / "nodir" / "b", BytesOf(b)}};
    EXPECT_THROW(AtomicFile::WriteAll(files), Kelvane::IOException);
    EXPECT_EQ(ReadAllText(directory / "a"), "old a");
    EXPECT_EQ(Names(directory.path()), std::vector<std::string>{"a"});
}

// Neither c.pem exists, so the two paths cannot be matched by looking at the files themselves;
// their directories have to be resolved. The expected type is ArgumentException, not IOException,
// as the call itself is at fault.
TEST_F(AtomicFileTest, OneFileNamedTwiceInAGroupIsRefusedBeforeAnythingIsWritten) {
    std::filesystem::create_directory(directory / "sub");
    // A link to the directory it lies in, which gives c.pem a second path with no dots in it. The
    // sub directory must really exist too, or "sub/.." would not resolve.
    std::filesystem::create_directory_symlink(directory.path(), directory / "here");
    const std::string text = "x";
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> aliases{
        {directory / "c.pem", directory / "c.pem"},
        {directory / "c.pem", directory / "sub" / ".." / "c.pem"},
        {directory / "c.pem", directory / "." / "c.pem"},
        {directory / "here" / "c.pem", directory / "c.pem"},
    };
    for (const auto& [first, second] : aliases) {
        const AtomicFile::File files[] = {{first, BytesOf(text)}, {second, BytesOf(text)}};
        EXPECT_THROW(AtomicFile::WriteAll(files), Kelvane::ArgumentException) << first << " and " << second;
        // Checked inside the loop, so a leftover is blamed on the pair of paths that caused it.
        EXPECT_EQ(Names(directory.path()), (std::vector<std::string>{"here", "sub"})) << second;
    }
}

TEST_F(AtomicFileTest, StaleTemporariesOfDeadProcessesAreRemovedAndOthersKept) {
    const auto target = directory / "out.bin";
    const auto dead = std::to_string(Kelvane::Testing::DeadPid());
    // The parent process is running while the test does, which makes its id a live one that is not
    // this process's own.
    const auto alive = std::to_string(::getppid());
    const auto self = std::to_string(::getpid());
    // A stale name is the target's name, ".tmp.", the id of a process that is gone, and a further
    // part after a dot; that part may be a number, hex digits or end in ".pending".
    const std::vector<std::string> removed{"out.bin.tmp." + dead + ".0", "out.bin.tmp." + dead + ".a1b2c3d4e5f60718",
                                           "out.bin.tmp." + dead + ".a1b2.pending"};
    // Each name misses the pattern in one way: the target itself, a live process, this process,
    // another target, an id that is not a number, and a dead id with nothing after it.
    const std::vector<std::string> kept{"out.bin",
                                        "out.bin.tmp." + alive + ".1",
                                        "out.bin.tmp." + self + ".2",
                                        "other.bin.tmp." + dead + ".3",
                                        "out.bin.tmp.notapid.4",
                                        "out.bin.tmp." + dead};
    for (const auto& name : removed) directory.Write(name, "x");
    for (const auto& name : kept) directory.Write(name, "x");
    AtomicFile::RemoveStaleTemporaries(target);
    auto expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(directory.path()), expected);
}

// The layout matches a group killed before its first rename, which KilledGroups expects to be
// completed. Here the record's owner differs, so the planted content must not reach the target;
// record and temporary are deleted instead.
TEST_F(AtomicFileTest, ARecordOfAnotherUserIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const auto dead = std::to_string(Kelvane::Testing::DeadPid());
    const auto a = directory / "a";
    directory.Write("a", "old a");
    directory.Write("a.tmp." + dead + ".feed", "planted a");
    // The record is well formed and names the right target, which leaves its owner as the ground
    // for refusing it.
    const auto record = directory.Write("a.tmp." + dead + ".feed.commit", nlohmann::json::array({a.string()}).dump());
    ASSERT_EQ(::lchown(record.c_str(), 65534, 65534), 0);
    AtomicFile::RemoveStaleTemporaries(a);
    EXPECT_EQ(ReadAllText(a), "old a");
    EXPECT_EQ(Names(directory.path()), std::vector<std::string>{"a"});
}

// What a group of a and b killed at some point left: the files beside the targets, "{pid}" the dead process's id.
struct KilledGroupCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents; "{record}" is the commit record
    std::string a, b;                                        // what the targets hold after the next run
};

class KilledGroups : public AtomicFileTest, public testing::WithParamInterface<KilledGroupCase> {};

TEST_P(KilledGroups, TheNextRunLeavesTheOldOrTheNewPairAndNothingElse) {
    const auto dead = std::to_string(Kelvane::Testing::DeadPid());
    const std::filesystem::path targets[] = {directory / "a", directory / "b"};
    // The record is a JSON array of the target paths in group order. It is built here because the
    // temporary directory is not known when the cases are declared.
    const auto record = nlohmann::json::array({targets[0].string(), targets[1].string()}).dump();
    // Bound by value, since the placeholder is replaced in the name and the parameter itself is
    // const.
    for (auto [name, contents] : GetParam().files) {
        if (const auto at = name.find("{pid}"); at != std::string::npos) name.replace(at, 5, dead);
        directory.Write(name, contents == "{record}" ? record : contents);
    }
    AtomicFile::RemoveStaleTemporaries(targets);
    EXPECT_EQ(ReadAllText(targets[0]), GetParam().a);
    EXPECT_EQ(ReadAllText(targets[1]), GetParam().b);
    EXPECT_EQ(Names(directory.path()), (std::vector<std::string>{"a", "b"}));
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledGroups,
    testing::Values(
        KilledGroupCase{"WhileWritingTemporaries",
                        {{"a", "old a"}, {"b", "old b"}, {"a.tmp.{pid}.feed", "new a"}, {"b.tmp.{pid}.feed", "ne"}},
                        "old a",
                        "old b"},
        KilledGroupCase{"WhileWritingTheRecord",
                        {{"a", "old a"},
                         {"b", "old b"},
                         {"a.tmp.{pid}.feed", "new a"},
                         {"b.tmp.{pid}.feed", "new b"},
                         {"a.tmp.{pid}.feed.pending", "["}},
                        "old a",
                        "old b"},
        KilledGroupCase{"BeforeTheFirstRename",
                        {{"a", "old a"},
                         {"b", "old b"},
                         {"a.tmp.{pid}.feed", "new a"},
                         {"b.tmp.{pid}.feed", "new b"},
                         {"a.tmp.{pid}.feed.commit", "{record}"}},
                        "new a",
                        "new b"},
        KilledGroupCase{
            "AmongTheRenames",
            {{"a", "new a"}, {"b", "old b"}, {"b.tmp.{pid}.feed", "new b"}, {"a.tmp.{pid}.feed.commit", "{record}"}},
            "new a",
            "new b"},
        KilledGroupCase{"BeforeRemovingTheRecord",
                        {{"a", "new a"}, {"b", "new b"}, {"a.tmp.{pid}.feed.commit", "{record}"}},
                        "new a",
                        "new b"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Round, write and side are in the text, so a half from another write or round is told apart:
// PairValue(3, 2, 'a') is "3-2a" followed by 65536 times 'c'. A file cut short also fails the
// comparison.
std::string PairValue(int round, int write, char which) {
    // Large enough that a write takes several calls, so kills land inside them.
    return std::to_string(round) + "-" + std::to_string(write) + which + std::string(64 * 1024, 'a' + write % 26);
}

// Writes pairs round-write for write = 1, 2, ... and acknowledges each finished write.
[[noreturn]] void WritePairsForever(const std::filesystem::path& a, const std::filesystem::path& b, int round,
                                    int ack) {
    for (int write = 1;; ++write) {
        const auto first = PairValue(round, write, 'a'), second = PairValue(round, write, 'b');
        const AtomicFile::File files[] = {{a, BytesOf(first), Permissions::OwnerOnly}, {b, BytesOf(second)}};
        try {
            AtomicFile::WriteAll(files);
        } catch (...) {
            ::_exit(2);
        }
        // Sent after WriteAll has returned. A kill between the two leaves a finished write that
        // was not counted, which is one reason the test accepts the pair after the acknowledged
        // one.
        Kelvane::Testing::Acknowledge(ack);
    }
}

TEST_F(AtomicFileTest, AKillInTheMiddleOfAGroupLeavesTheOldOrTheNewPairAfterTheNextRun) {
    const auto a = directory / "key.pem", b = directory / "key.pub";
    const std::filesystem::path targets[] = {a, b};
    std::mt19937 random(20261224);
    for (int round = 1; round <= 30; ++round) {
        const int wanted = std::uniform_int_distribution<int>(1, 4)(random);
        const int acknowledged =
            Kelvane::Testing::KillAfterSteps([&](int ack) { WritePairsForever(a, b, round, ack); }, wanted);
        AtomicFile::RemoveStaleTemporaries(targets);
        const auto first = ReadAllText(a), second = ReadAllText(b);
        const bool old = first == PairValue(round, acknowledged, 'a') && second == PairValue(round, acknowledged, 'b');
        const bool next =
            first == PairValue(round, acknowledged + 1, 'a') && second == PairValue(round, acknowledged + 1, 'b');
        EXPECT_TRUE(old || next) << "round " << round << " after " << acknowledged << " writes: " << first.substr(0, 8)
                                 << " / " << second.substr(0, 8);
        EXPECT_EQ(ModeOf(a), 0600u);
        EXPECT_EQ(Names(directory.path()), (std::vector<std::string>{"key.pem", "key.pub"})) << "round " << round;
    }
}

}  // namespace
}  // namespace Zeltra
