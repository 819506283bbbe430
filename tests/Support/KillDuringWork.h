#pragma once
// Crash tests: run work in a child process and kill -9 it at a random point of it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace Kelvane::Testing {

// Runs `work(ack)` in a child process; the work writes one byte to the descriptor `ack` after each finished
// step and never returns. Waits for `wanted` steps, kills the child with SIGKILL wherever it is, and returns
// the number of steps it finished before it died. Raises std::runtime_error when the child ends by itself.
inline int KillAfterSteps(const std::function<void(int ack)>& work, int wanted) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(pipeEnds[0]);
        work(pipeEnds[1]);
        ::_exit(4);
    }
    ::close(pipeEnds[1]);
    int acknowledged = 0;
    char byte = 0;
    while (acknowledged < wanted && ::read(pipeEnds[0], &byte, 1) == 1) ++acknowledged;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(pipeEnds[0], &byte, 1) == 1) ++acknowledged;  // steps finished before the kill
    ::close(pipeEnds[0]);
    if (!WIFSIGNALED(status))
        throw std::runtime_error("the child stopped by itself with status " + std::to_string(status));
    return acknowledged;
}

// One finished step, reported from the child; a parent that is gone ends the child.
inline void Acknowledge(int ack) {
    const char byte = 1;
    if (::write(ack, &byte, 1) != 1) ::_exit(3);
}

// A process id that is certainly not running: a child that has exited and been reaped.
inline pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace Kelvane::Testing
