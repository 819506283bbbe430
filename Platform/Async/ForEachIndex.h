#pragma once
// ForEachIndex(executor, count, helpers, work): work(i) for every i below `count`, shared by the calling thread and
// up to `helpers` items of `executor`, each taking the next index. Returns once every index has run. The caller
// waits only for helpers that have begun (one that begins after the indices ran out finds nothing to do), so an
// executor item may call it: it never waits for a later item. The first exception `work` raises stops the taking
// of indices and is raised by the call once the helpers that began have stopped.

#include <cstddef>
#include <functional>

#include "Platform/Async/Executor.h"

namespace Kelvane::Async {

void ForEachIndex(Executor& executor, std::size_t count, std::size_t helpers,
                  const std::function<void(std::size_t)>& work);

}  // namespace Kelvane::Async
