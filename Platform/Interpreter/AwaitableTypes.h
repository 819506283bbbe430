#pragma once
// The declared return types that make a game function awaitable. A function declared with one of them (or with
// one of them taking a result type, "Kelvane.Async.Task<integer>") runs as a Lua coroutine: it may wait for
// frames, game time and C++ tasks through the Kelvane.Async module, and its awaitable completes when the
// coroutine ends (faulted, with the Lua message and traceback, when it raises).

#include <string_view>

namespace Kelvane::Interpreter::AwaitableTypes {

// The task library's awaitable without result.
inline constexpr std::string_view Task = "Kelvane.Async.Task";
// The value-task without result.
inline constexpr std::string_view ValueTask = "Kelvane.Async.ValueTask";
// The standard task without result.
inline constexpr std::string_view StandardTask = "Kelvane.Tasks.Task";

// True for the three types above and their forms with a result type.
bool RunsAsCoroutine(std::string_view returnType) noexcept;

}  // namespace Kelvane::Interpreter::AwaitableTypes
