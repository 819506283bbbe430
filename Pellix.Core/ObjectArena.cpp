#include "Pellix.Core/ObjectArena.h"

#include <cstddef>
#include <new>

namespace Pellix::Core {

namespace {

// Freed blocks kept by each thread for its next deserializations, so that a run of them does not hand the
// same memory back and forth with the system (which would fault it in afresh every time).
constexpr std::size_t KeptBlocks = 64;

struct KeptBlockMemory {
    void* Blocks[KeptBlocks];
    std::size_t Count = 0;
    std::size_t Bytes = 0;  // the size of each kept block, fixed by the first one

    KeptBlockMemory() = default;
    KeptBlockMemory(const KeptBlockMemory&) = delete;
    KeptBlockMemory& operator=(const KeptBlockMemory&) = delete;
    ~KeptBlockMemory();
};

thread_local KeptBlockMemory keptBlocks;
// Set once this thread's kept blocks are gone: blocks freed later in the thread's exit go to the system.
thread_local bool keptBlocksGone = false;

KeptBlockMemory::~KeptBlockMemory() {
    keptBlocksGone = true;
    for (std::size_t i = 0; i < Count; ++i) {
        ::operator delete(Blocks[i]);
    }
}

void* TakeBlockMemory(std::size_t bytes) {
    if (!keptBlocksGone && keptBlocks.Count != 0 && keptBlocks.Bytes == bytes) {
        return keptBlocks.Blocks[--keptBlocks.Count];
    }
    return ::operator new(bytes);
}

void GiveBlockMemory(void* memory, std::size_t bytes) noexcept {
    if (!keptBlocksGone && keptBlocks.Count < KeptBlocks && (keptBlocks.Count == 0 || keptBlocks.Bytes == bytes)) {
        keptBlocks.Bytes = bytes;
        keptBlocks.Blocks[keptBlocks.Count++] = memory;
        return;
    }
    ::operator delete(memory);
}

// The allocator of a block together with its shared-ownership record.
template <class T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() noexcept = default;
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit
    T* allocate(std::size_t count) { return static_cast<T*>(TakeBlockMemory(count * sizeof(T))); }
    void deallocate(T* memory, std::size_t count) noexcept { GiveBlockMemory(memory, count * sizeof(T)); }
    template <class U>
    bool operator==(const BlockAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace

void ObjectArena::NewBlock() {
    _block = std::allocate_shared<Block>(BlockAllocator<Block>());
    _used = 0;
}

}  // namespace Pellix::Core
