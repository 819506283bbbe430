#pragma once
// One game function running as a Lua coroutine. The function runs until it waits (Kelvane.Async.Yield, Delay or
// Await), a C++ coroutine (the driver) waits for that frame, game time or task and resumes it, until the function
// ends. Its awaitable completes then, or faults with a ScriptException carrying the Lua message and traceback.
// The completion is posted to the scheduler, so whoever awaits it resumes in the next frame's update stage and
// never inside the driver. The call belongs to its LuaContext: dropping the awaitable does not stop it.

#include <lua.hpp>

#include <optional>
#include <string>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Async/Task.h"
#include "Platform/Interpreter/LuaTask.h"

namespace Kelvane::Interpreter {

class LuaContext;

class AsyncCall {
public:
    enum class Wait { None, Frame, Delay, Task };

    // Starts the function on top of L's stack (popped) as a coroutine and returns its awaitable. It runs up to its
    // first wait before this returns.
    static Async::Task<> Start(lua_State* L);
    // Drops the finished calls of the context.
    static void Prune(LuaContext& context);

    // The async call whose coroutine is L, or nullptr (the main thread, or a coroutine the game made itself).
    static AsyncCall* Of(lua_State* L) noexcept;

    // Records what the coroutine waits for; the native function then yields (LuaGuard.h).
    void WaitForFrame() noexcept { _wait = Wait::Frame; }
    void WaitForDelay(double seconds) noexcept {
        _wait = Wait::Delay;
        _delaySeconds = seconds;
    }
    // result: the task's result slot, whose value the wait gives back when the task succeeds (none: no value).
    void WaitForTask(Async::Task<> task, TaskResult result = nullptr) {
        _wait = Wait::Task;
        _waitTask.emplace(std::move(task));
        _waitResult = std::move(result);
    }
    // The error of the finished wait to raise in the coroutine, cleared; empty when it succeeded.
    std::string TakeWaitError() { return std::exchange(_waitError, {}); }
    // The result slot of the finished wait, cleared.
    TaskResult TakeWaitResult() noexcept { return std::exchange(_waitResult, nullptr); }

    // The context is going away: cancel the awaitable (posted) and stop resuming.
    void Abandon() noexcept;
    bool IsFinished() const noexcept { return _driver.IsCompleted(); }
    lua_State* Thread() const noexcept { return _thread; }
    int ThreadRef() const noexcept { return _threadRef; }

    AsyncCall(lua_State* thread, int threadRef) noexcept : _thread(thread), _threadRef(threadRef) {}

private:
    Async::Task<> Drive();
    // Resumes the coroutine; true when the function has ended. Raises ScriptException when it failed.
    bool Resume();

    lua_State* _thread;
    int _threadRef;
    Async::CompletionSource<> _done;
    Async::Task<> _driver;
    lua_State* _resumeFrom = nullptr;  // the thread that started the call, for its first resume
    Wait _wait = Wait::None;
    double _delaySeconds = 0;
    std::optional<Async::Task<>> _waitTask;
    TaskResult _waitResult;
    std::string _waitError;
};

}  // namespace Kelvane::Interpreter
