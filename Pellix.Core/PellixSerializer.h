#pragma once
// Typed and boxed serialization into a new byte array, a caller's buffer or a caller's Writer, and the pool of
// output buffers behind the byte-array forms. The pool hands out, first free source first: the shared default
// buffer (claimed by an atomic compare-and-exchange), this thread's own buffer, a buffer from the shared queue,
// or a new one (which joins the queue when returned). Buffers keep their grown capacity, so once warm a
// serialization to a byte array allocates nothing but the result.

#include <cstdint>
#include <vector>

#include "Pellix.Core/Boxed.h"
#include "Pellix.Core/CachedSerializer.h"
#include "Pellix.Core/IPellixBufferWriter.h"
#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/Type.h"
#include "Pellix.Core/Writer.h"

namespace Pellix::Core {

class PellixSerializer {
public:
    PellixSerializer() = delete;

    // A cleared buffer that belongs to the caller until ReturnBufferWriter.
    static PellixArrayBufferWriter& GetBufferWriter();
    // Clears the buffer and makes it free again; the caller must not touch it afterwards.
    static void ReturnBufferWriter(PellixArrayBufferWriter& bufferWriter);

    // A buffer from the pool (GetBufferWriter), given back on every exit path (ReturnBufferWriter).
    class PooledBuffer {
    public:
        PooledBuffer() : _buffer(GetBufferWriter()) {}
        ~PooledBuffer() { ReturnBufferWriter(_buffer); }
        PooledBuffer(const PooledBuffer&) = delete;
        PooledBuffer& operator=(const PooledBuffer&) = delete;
        PellixArrayBufferWriter& Get() noexcept { return _buffer; }
        // The written bytes as a new array (TakeWritten).
        std::vector<std::uint8_t> Bytes() { return _buffer.TakeWritten(); }

    private:
        PellixArrayBufferWriter& _buffer;
    };

    // Typed. A Boxed value is always serialized as boxed.
    template <class T>
    static std::vector<std::uint8_t> Serialize(const T& value) {
        PooledBuffer buffer;
        Writer writer(buffer.Get());
        if constexpr (std::is_same_v<T, Boxed>) {
            SerializeBoxed(value, writer, value.GetType());
        } else {
            CachedSerializer<T>::Serialize(value, writer);
        }
        return buffer.Bytes();
    }

    template <class T>
    static void Serialize(const T& value, IPellixBufferWriter& bufferWriter) {
        Writer writer(bufferWriter);
        Serialize(value, writer);
    }

    template <class T>
    static void Serialize(const T& value, Writer& writer) {
        if constexpr (std::is_same_v<T, Boxed>) {
            SerializeBoxed(value, writer, value.GetType());
        } else {
            CachedSerializer<T>::Serialize(value, writer);
        }
    }

    // Boxed: null writes 00 00 00 00 whatever the type; otherwise the serializer registered for the type (the
    // value's run-time type in the forms without a type) writes it.
    static std::vector<std::uint8_t> Serialize(const Boxed& value);
    static void Serialize(const Boxed& value, IPellixBufferWriter& bufferWriter);
    static void SerializeBoxed(const Boxed& value, Writer& writer, Type type);

    // The pool's shared default buffer and the number of buffers waiting in its queue.
    static PellixArrayBufferWriter& DefaultBufferWriter();
    static std::size_t PooledBufferWriterCount();
};

}  // namespace Pellix::Core
