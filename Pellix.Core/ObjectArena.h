#pragma once
// The class objects one deserialization makes, placed side by side in shared blocks instead of one allocation
// each. Every object is handed out as a std::shared_ptr that shares the ownership of its block (an aliasing
// pointer): a value keeps alive what it refers to, as with std::make_shared, but a block is freed, and the
// destructors of its objects run (newest first), only when no pointer to any object in it is left. So one
// object still referred to keeps the memory of its block (at most BlockBytes) alive.
//
// Classes that hand out shared pointers to themselves (std::enable_shared_from_this), over-aligned classes and
// classes larger than MaxObjectBytes get an allocation of their own. One arena serves one thread at a time;
// the pointers it hands out may go anywhere. A freed block's memory is kept for reuse by the thread that
// frees it (up to 64 blocks per thread, returned to the system when the thread ends).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace Pellix::Core {

class ObjectArena {
public:
    static constexpr std::size_t BlockBytes = 16 * 1024;
    static constexpr std::size_t MaxObjectBytes = BlockBytes / 8;

    ObjectArena() noexcept = default;
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;

    // A new value-initialized X.
    template <class X>
    std::shared_ptr<X> Make() {
        if constexpr (!FitsBlock<X>) {
            return std::make_shared<X>();
        } else {
            constexpr bool destroyed = !std::is_trivially_destructible_v<X>;
            std::size_t entryAt = AlignUp(_used, alignof(Entry));
            std::size_t objectAt = AlignUp(destroyed ? entryAt + sizeof(Entry) : _used, alignof(X));
            if (_block == nullptr || objectAt + sizeof(X) > BlockBytes) {
                NewBlock();
                entryAt = 0;
                objectAt = AlignUp(destroyed ? sizeof(Entry) : 0, alignof(X));
            }
            X* object = ::new (static_cast<void*>(_block->Data + objectAt)) X();
            if constexpr (destroyed) {
                _block->Last = ::new (static_cast<void*>(_block->Data + entryAt))
                    Entry{[](void* value) noexcept { static_cast<X*>(value)->~X(); }, object, _block->Last};
            }
            _used = objectAt + sizeof(X);
            return std::shared_ptr<X>(_block, object);
        }
    }

private:
    // How a block destroys one of its objects.
    struct Entry {
        void (*Destroy)(void* object) noexcept;
        void* Object;
        Entry* Previous;
    };

    struct Block {
        Block() noexcept {}  // leaves Data uninitialized
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() {
            for (Entry* entry = Last; entry != nullptr; entry = entry->Previous) {
                entry->Destroy(entry->Object);
            }
        }
        Entry* Last = nullptr;
        alignas(std::max_align_t) std::byte Data[BlockBytes];
    };

    template <class X>
    static constexpr bool FitsBlock = sizeof(X) <= MaxObjectBytes && alignof(X) <= alignof(std::max_align_t) &&
                                      !requires(X & object) {
        object.weak_from_this();
    };

    static constexpr std::size_t AlignUp(std::size_t offset, std::size_t alignment) noexcept {
        return (offset + alignment - 1) / alignment * alignment;
    }

    void NewBlock();

    std::shared_ptr<Block> _block;
    std::size_t _used = 0;
};

}  // namespace Pellix::Core
