/*
 * Pairs each Lua coroutine with a C++ coroutine, Drive, that resumes it. When the Lua side yields,
 * Drive reads the recorded wait, awaits it, stores the outcome and resumes. AfterWait then runs
 * inside the Lua coroutine and hands that outcome over as a return value or a raised error. The
 * context owns the calls, and a registry reference keeps each Lua thread alive until Prune removes
 * the finished call.
 */
#include "Platform/Interpreter/AsyncCall.h"

#include <algorithm>
#include <memory>

#include "Platform/Async/Delay.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Yield.h"
#include "Platform/Interpreter/LuaContext.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/ScriptException.h"

namespace Kelvane::Interpreter {

namespace {

// Pushes the error of the wait just over, if there was one. Its C++ string is gone when this returns.
bool PushWaitError(lua_State* L, AsyncCall& call) {
    const std::string error = call.TakeWaitError();
    if (error.empty()) return false;
    lua_pushlstring(L, error.data(), error.size());
    return true;
}

// Pushes the value of the task just awaited, if it has a result slot; the number of values pushed.
int PushWaitResult(lua_State* L, AsyncCall& call) {
    const TaskResult result = call.TakeWaitResult();
    if (!result) return 0;
    PushTaskValue(L, *result);
    return 1;
}

}  // namespace

namespace Lua {

int AfterWait(lua_State* L, int, lua_KContext) {
    AsyncCall* call = AsyncCall::Of(L);
    bool failed = false;
    int results = 0;
    try {
        // The error is taken first; a result is looked up only when the wait succeeded. Without an
        // async call for L, nothing is returned.
        failed = call && PushWaitError(L, *call);
        if (call && !failed) results = PushWaitResult(L, *call);
    } catch (...) {
        lua_pushliteral(L, "the awaited task failed");
        failed = true;
    }
    // lua_error may leave by longjmp, which skips C++ destructors. It is therefore raised outside
    // the try block, with only plain pointers and numbers left in this frame.
    if (failed) return lua_error(L);
    return results;
}

}  // namespace Lua

Async::Task<> AsyncCall::Start(lua_State* L) {
    LuaContext& context = LuaContext::Of(L);
    Prune(context);
    // L's stack goes from [function] to [function, thread], then [thread, function]. The function
    // moves to the new thread, and luaL_ref pops the thread into the registry, which keeps it from
    // being collected.
    lua_State* thread = lua_newthread(L);
    lua_insert(L, -2);
    lua_xmove(L, thread, 1);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    auto call = std::make_unique<AsyncCall>(thread, ref);
    AsyncCall& started = *call;
    started._resumeFrom = L == context.State() ? nullptr : L;
    // Must precede Drive: the function runs up to its first wait in there, and native functions it
    // calls find their call through this map.
    context.callsByThread[thread] = &started;
    context.calls.push_back(std::move(call));
    auto awaitable = started._done.GetTask();
    started._driver = started.Drive();
    return awaitable;
}

void AsyncCall::Prune(LuaContext& context) {
    auto finished = [](const std::unique_ptr<AsyncCall>& call) { return call->IsFinished(); };
    for (const auto& call : context.calls) {
        if (!finished(call)) continue;
        // The map entry and the registry reference go while the call still exists. A leftover
        // entry would let Of return a destroyed call, even for a new thread at the same address.
        context.callsByThread.erase(call->_thread);
        luaL_unref(context.State(), LUA_REGISTRYINDEX, call->_threadRef);
    }
    std::erase_if(context.calls, finished);
}

AsyncCall* AsyncCall::Of(lua_State* L) noexcept {
    auto& byThread = LuaContext::Of(L).callsByThread;
    const auto found = byThread.find(L);
    return found == byThread.end() ? nullptr : found->second;
}

void AsyncCall::Abandon() noexcept {
    try {
        _done.PostCanceled();
    } catch (...) {
        // nothing can await a call whose completion cannot even be queued
    }
}

Async::Task<> AsyncCall::Drive() {
    while (true) {
        std::exception_ptr failure;
        bool ended = false;
        try {
            ended = Resume();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            _done.PostException(failure);
            co_return;
        }
        if (ended) {
            _done.PostResult();
            co_return;
        }
        // Clearing the wait lets Resume tell the next yield apart: if no native function has
        // recorded a new wait by then, it was a plain coroutine.yield.
        const Wait wait = std::exchange(_wait, Wait::None);
        if (wait == Wait::Frame) {
            co_await Async::Yield();
        } else if (wait == Wait::Delay) {
            co_await Async::Delay(_delaySeconds);
        } else {
            // The task moves into this frame and its slot is emptied before the wait, leaving the
            // slot free for the next one.
            Async::Task<> task = std::move(*_waitTask);
            _waitTask.reset();
            try {
                co_await std::move(task);
            } catch (...) {
                // A failed task does not end the call. Its message is kept for AfterWait to raise
                // in the Lua function, which may catch it with pcall.
                _waitError = MessageOf(std::current_exception());
                // An empty string means success to PushWaitError, so a failure without a message
                // needs a text of its own.
                if (_waitError.empty()) _waitError = "the awaited task failed";
                _waitResult.reset();
            }
        }
    }
}

bool AsyncCall::Resume() {
    int results = 0;
    // Only the first resume is nested in the thread that started the call; later ones pass null.
    // No arguments are passed, since AfterWait supplies the values of a wait.
    const int status = lua_resume(_thread, std::exchange(_resumeFrom, nullptr), 0, &results);
    // Returned or yielded values are discarded. After an error they stay, because the message is
    // on top of the stack.
    if (status == LUA_OK || status == LUA_YIELD) lua_pop(_thread, results);
    if (status == LUA_OK) return true;
    if (status == LUA_YIELD) {
        if (_wait == Wait::None) {
            throw ScriptException(
                "An async function yielded with coroutine.yield; wait with Kelvane.Async.Yield, Delay or Await.");
        }
        return false;
    }
    const char* message = lua_tostring(_thread, -1);
    // Copied before the pop below, since Lua's pointer is good only while the value stays on the
    // stack.
    std::string text = message ? message : "(error object is not a string)";
    // A failed lua_resume leaves the coroutine's stack unwound no further than the error, so the
    // traceback still shows where it happened.
    luaL_traceback(_thread, _thread, nullptr, 0);
    std::string traceback = lua_tostring(_thread, -1);
    lua_pop(_thread, 2);
    throw ScriptException(std::move(text), std::move(traceback));
}

}  // namespace Kelvane::Interpreter
