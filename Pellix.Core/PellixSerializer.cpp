#include "Pellix.Core/PellixSerializer.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "Pellix.Core/PellixTypeMetadata.h"

namespace Pellix::Core {

namespace {

constexpr std::int32_t InitialSizeHint = 2048;

// The pool's shared state; never destroyed, so that threads ending late and serializers running until the
// process ends find it intact. The queue is a mutex-guarded FIFO.
struct Pool {
    PellixArrayBufferWriter* DefaultBufferWriter = new PellixArrayBufferWriter(InitialSizeHint);
    // 1 while the default buffer is lent out, 0 while it is free.
    std::atomic<std::int32_t> DefaultUsed{0};
    std::mutex QueueLock;
    std::deque<PellixArrayBufferWriter*> BufferWriters;

    void Enqueue(PellixArrayBufferWriter* bufferWriter) {
        std::lock_guard lock(QueueLock);
        BufferWriters.push_back(bufferWriter);
    }

    PellixArrayBufferWriter* TryDequeue() {
        std::lock_guard lock(QueueLock);
        if (BufferWriters.empty()) {
            return nullptr;
        }
        PellixArrayBufferWriter* bufferWriter = BufferWriters.front();
        BufferWriters.pop_front();
        return bufferWriter;
    }
};

Pool& ThePool() {
    static Pool& pool = *new Pool();
    return pool;
}

// This thread's own buffer. When the thread ends, a free buffer ends with it; one still out (returned on another
// thread into the queue, or about to be) lives on as a pooled buffer.
struct ThreadLocalBuffer {
    PellixArrayBufferWriter* Writer = nullptr;
    // Read and written only by the owning thread, so it needs no synchronization.
    bool InUse = false;

    ThreadLocalBuffer() = default;
    ThreadLocalBuffer(const ThreadLocalBuffer&) = delete;
    ThreadLocalBuffer& operator=(const ThreadLocalBuffer&) = delete;
    ~ThreadLocalBuffer() {
        if (!InUse) {
            delete Writer;
        }
    }
};

thread_local ThreadLocalBuffer threadLocalBuffer;

}  // namespace

PellixArrayBufferWriter& PellixSerializer::GetBufferWriter() {
    Pool& pool = ThePool();
    std::int32_t expected = 0;
    // Acquire pairs with the release in ReturnBufferWriter, so the new holder sees the buffer as
    // the previous one left it, already cleared.
    if (pool.DefaultUsed.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        return *pool.DefaultBufferWriter;
    }
    ThreadLocalBuffer& local = threadLocalBuffer;
    // Nested calls reach further down the list: if an outer serialization holds the default
    // buffer, one inside it takes this slot, and a third level goes on to the queue or a new
    // buffer.
    if (!local.InUse) {
        if (local.Writer == nullptr) {
            local.Writer = new PellixArrayBufferWriter(InitialSizeHint);
        }
        local.InUse = true;
        return *local.Writer;
    }
    if (PellixArrayBufferWriter* pooled = pool.TryDequeue()) {
        return *pooled;
    }
    return *new PellixArrayBufferWriter(InitialSizeHint);
}

void PellixSerializer::ReturnBufferWriter(PellixArrayBufferWriter& bufferWriter) {
    // Clear while the buffer is still exclusively held; once it is released or queued below,
    // another thread may take it at once.
    bufferWriter.Clear();
    Pool& pool = ThePool();
    if (&bufferWriter == pool.DefaultBufferWriter) {
        pool.DefaultUsed.exchange(0, std::memory_order_release);
        return;
    }
    ThreadLocalBuffer& local = threadLocalBuffer;
    // Another thread's own buffer fails this test and is queued, while its owner's slot stays
    // marked in use. That owner then skips its slot until it happens to dequeue this same buffer
    // and return it itself.
    if (&bufferWriter == local.Writer) {
        local.InUse = false;
        return;
    }
    pool.Enqueue(&bufferWriter);
}

PellixArrayBufferWriter& PellixSerializer::DefaultBufferWriter() { return *ThePool().DefaultBufferWriter; }

std::size_t PellixSerializer::PooledBufferWriterCount() {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.QueueLock);
    return pool.BufferWriters.size();
}

std::vector<std::uint8_t> PellixSerializer::Serialize(const Boxed& value) {
    // Declared before the writer, so it is destroyed after it and the buffer goes back to the pool
    // with no Writer left on it. If serialization throws, the partial output is cleared on return.
    PooledBuffer buffer;
    Writer writer(buffer.Get());
    SerializeBoxed(value, writer, value.GetType());
    return buffer.Bytes();
}

void PellixSerializer::Serialize(const Boxed& value, IPellixBufferWriter& bufferWriter) {
    Writer writer(bufferWriter);
    SerializeBoxed(value, writer, value.GetType());
}

void PellixSerializer::SerializeBoxed(const Boxed& value, Writer& writer, Type type) {
    // Tested before the type, so a null value is written even when no type comes with it.
    if (value.IsNull()) {
        writer.UnsafeWrite(TypeCollector::Null);
        return;
    }
    if (type.IsNone()) {
        throw ArgumentNullError("Type cannot be null when serializing boxed objects.", "type");
    }
    const SerializeDelegateBoxed* serializer = PellixTypeMetadata::Serializers().Find(type.Handle());
    if (serializer == nullptr) {
        throw SerializerError("Serializer not found for type " + type.FullName() +
                              ", if this is an unmanaged type, please use Serialize<T>(T value, ref Writer writer) "
                              "instead.");
    }
    (*serializer)(value, writer);
}

}  // namespace Pellix::Core
