#pragma once

namespace Kelvane::Async {

// Where an awaitable operation stands.
enum class TaskStatus { Pending, Succeeded, Faulted, Canceled };

}  // namespace Kelvane::Async
