#include "bench/pellix/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Per thread, so that counting adds no locked instruction to every allocation of every peer.
thread_local std::int64_t allocationCount = 0;
}  // namespace

std::int64_t AllocationCount() noexcept { return allocationCount; }

void* operator new(std::size_t size) {
    ++allocationCount;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
