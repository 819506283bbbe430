#pragma once
// Counts every global operator new of the process (the replacements live in AllocationCounter.cpp, a translation
// unit of their own so that no caller inlines them).

#include <cstdint>

// Allocations made so far by the calling thread.
std::int64_t AllocationCount() noexcept;
