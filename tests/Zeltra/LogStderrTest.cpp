// The log's stderr sink when stderr cannot be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Zeltra/Log/Log.h"
#include "tests/Support/LogCapture.h"

namespace Zeltra {
namespace {

// Points stderr at another descriptor while it lives.
class StderrRedirect {
public:
    // Copies stderr's descriptor before dup2 replaces it, so the destructor can put the original
    // back.
    explicit StderrRedirect(int fd) : _saved(::dup(STDERR_FILENO)) {
        // Anything still buffered goes to the old target, not to the failing one.
        std::fflush(stderr);
        ::dup2(fd, STDERR_FILENO);
    }
    ~StderrRedirect() {
        // A failed write sets the error flag on the stream itself, so restoring the descriptor
        // alone would leave it set for later tests.
        std::clearerr(stderr);
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
    }
    StderrRedirect(const StderrRedirect&) = delete;
    StderrRedirect& operator=(const StderrRedirect&) = delete;

private:
    int _saved;
};

TEST(LogStderrTest, AStderrThatCannotBeWrittenLosesTheLineButNotTheApplication) {
    struct Case {
        std::string name;
        std::function<int()> open;  // a descriptor whose writes fail
    };
    const std::vector<Case> cases{
        {"full disk", [] { return ::open("/dev/full", O_WRONLY); }},
        {"reader gone",
         [] {
             // With the read end closed, a write to ends[1] fails with EPIPE.
             int ends[2];
             if (::pipe(ends) != 0) return -1;
             ::close(ends[0]);
             return ends[1];
         }},
    };
    // By default SIGPIPE would end the test process before the write could return its error.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the headless launcher runs
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.open();
        ASSERT_GE(fd, 0);
        LogCapture capture(false);
        {
            // This scope restores stderr before fd is closed and the capture is checked.
            const StderrRedirect redirect(fd);
            EXPECT_NO_THROW(Log::Error("lost on stderr"));
            EXPECT_NO_THROW(Log::Info("still logged"));
        }
        ::close(fd);
        EXPECT_EQ(capture.Texts(LogLevel::Info), (std::vector<std::string>{"still logged"}));
    }
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace Zeltra
