// kelvane-pack's long commands: a progress line on stderr when it is a terminal, nothing of it otherwise.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::Testing::RunProgram;
using ::testing::HasSubstr;
using ::testing::Not;

// Holds what one run printed and how it ended. exitCode keeps its -1 when the fork fails, and also
// ends at -1 when a signal killed the child, so comparing it with 0 catches both.
struct PtyRun {
    std::string output;
    int exitCode = -1;
};

// kelvane-pack with stdin, stdout and stderr on a pseudo-terminal.
PtyRun RunOnTerminal(const std::vector<std::string>& arguments) {
    // execv takes an array of non-const pointers ended by a null, but it doesn't change the
    // strings, so the casts are sound. The pointers lead into `arguments`, which must stay
    // unchanged until the exec. Building the array before the fork leaves the child nothing to do
    // but exec or exit.
    std::vector<char*> argv{const_cast<char*>(KELVANE_PACK)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(KELVANE_PACK, argv.data());
        ::_exit(127);
    }
    PtyRun run;
    // Without a child there is no terminal to read and nothing to wait for, so the caller gets
    // empty output and -1.
    if (pid < 0) return run;
    char buffer[4096];
    while (true) {
        // The output is drained before waitpid, because a terminal buffers only a limited amount:
        // a child with more to print would block in write while the parent waited for its exit.
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed its side
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ToolProgress, LongCommandsShowProgressOnATerminalAndStayQuietOtherwise) {
    Kelvane::Testing::TempDirectory dir("kelvane-progress");
    const std::string big(32 * 1024 * 1024, 'k');
    const auto source = dir / "source";
    dir.Write("source/Assets/Data/big.bin", big);
    dir.Write("source/Assets/Data/small.txt", "small");
    const auto plain = dir.Write("big.bin", big).string();
    const auto config = (dir / "XorConfig.asset.json").string();
    const auto encrypted = (dir / "big.enc").string();
    const auto privateKey = (dir / "publisher.pem").string();
    ASSERT_EQ(RunProgram(KELVANE_PACK, {"keygen", "--scheme", "xor", "--out", config}).exitCode, 0);
    ASSERT_EQ(RunProgram(KELVANE_PACK, {"encrypt", "--scheme", "xor", "--config", config, plain, encrypted}).exitCode,
              0);
    ASSERT_EQ(RunProgram(KELVANE_PACK,
                         {"signing-keygen", "--private", privateKey, "--public", (dir / "publisher.pub").string()})
                  .exitCode,
              0);
    struct Case {
        std::string line;  // the start of the progress line
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases{
        {"encrypting big.bin: ", {"encrypt", "--scheme", "xor", "--config", config, plain, (dir / "a.enc").string()}},
        {"decrypting big.enc: ",
         {"decrypt", "--scheme", "xor", "--config", config, encrypted, (dir / "a.bin").string()}},
        {"signing big.bin: ", {"sign", "--key", privateKey, plain, "--out", (dir / "big.sig").string()}},
        {"building main 1.0: ",
         {"build", "--unsigned", source.string(), "--out", (dir / "server").string(), "--version", "1.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto onTerminal = RunOnTerminal(c.arguments);
        EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.output;
        EXPECT_THAT(onTerminal.output, HasSubstr("\r\x1b[K" + c.line));
        EXPECT_THAT(onTerminal.output, HasSubstr(" left"));
        EXPECT_THAT(onTerminal.output, HasSubstr("(100%)"));

        auto quiet = c.arguments;
        quiet.back() += ".quiet";                            // a fresh output (the build: a fresh version)
        const auto piped = RunProgram(KELVANE_PACK, quiet);  // stdout and stderr into a pipe
        EXPECT_EQ(piped.exitCode, 0) << piped.output;
        EXPECT_THAT(piped.output, Not(HasSubstr(c.line)));
        EXPECT_THAT(piped.output, Not(HasSubstr("\x1b[K")));
    }
}

}  // namespace
