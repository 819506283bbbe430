#pragma once
// The array-backed output buffer handed to Writers; the front ends pool and reuse it.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Pellix.Core/IPellixBufferWriter.h"
#include "Pellix.Core/Internal/ArrayBuffer.h"

namespace Pellix::Core {

class PellixArrayBufferWriter final : public IPellixBufferWriter {
public:
    // Own buffer with initialSizeHint bytes of capacity (> 0).
    explicit PellixArrayBufferWriter(std::int32_t initialSizeHint);
    // Wraps an existing buffer; writes land in it.
    explicit PellixArrayBufferWriter(std::shared_ptr<Internal::ArrayBuffer> bufferWriter);

    void Advance(std::int32_t count) override { _bufferWriter->Advance(count); }
    std::span<std::uint8_t> GetMemory(std::int32_t sizeHint = 0) override { return _bufferWriter->GetSpan(sizeHint); }
    std::span<std::uint8_t> GetSpan(std::int32_t sizeHint = 0) override { return _bufferWriter->GetSpan(sizeHint); }
    std::int32_t WrittenCount() const override { return _bufferWriter->WrittenCount(); }
    std::span<const std::uint8_t> WrittenSpan() const override { return _bufferWriter->WrittenSpan(); }
    std::span<const std::uint8_t> WrittenMemory() const override { return _bufferWriter->WrittenSpan(); }
    // Written count back to 0; the capacity stays for the next use.
    void Clear() noexcept { _bufferWriter->Clear(); }
    // The written bytes as a new array of exactly their length; the written count goes back to 0 and the
    // capacity stays for the next use.
    std::vector<std::uint8_t> TakeWritten() { return _bufferWriter->TakeWritten(); }

    // The wrapped buffer.
    operator const std::shared_ptr<Internal::ArrayBuffer>&() const noexcept { return _bufferWriter; }
    const std::shared_ptr<Internal::ArrayBuffer>& Buffer() const noexcept { return _bufferWriter; }

private:
    std::shared_ptr<Internal::ArrayBuffer> _bufferWriter;
};

}  // namespace Pellix::Core
