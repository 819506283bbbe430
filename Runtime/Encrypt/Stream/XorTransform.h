#pragma once
// The repeating-key XOR layer, keyed by absolute file offset: byte p of a file is combined with key[p mod L].

#include <cstdint>
#include <span>

namespace Kelvane::Core::Encrypt {

// buffer[i] ^= key[(fileOffset + i) mod L] for bytes that sit at `fileOffset` in their file.
// Raises InvalidOperationException when the key is empty and the buffer is not.
void XorAtOffset(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> key, std::uint64_t fileOffset);

// In place over a buffer that holds a file from its first byte; the same bytes as reading it through XorStream.
void XorBuffer(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> key);

}  // namespace Kelvane::Core::Encrypt
