#pragma once
// ChaCha20 (RFC 8439 block function, 32-byte key, 12-byte nonce, block counter from 0) over whole files, through
// the widest kernel the CPU runs (ChaCha20Kernel.h).

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "Runtime/Encrypt/Shared/NullableBytes.h"

namespace Kelvane::Core::Encrypt::Shared {

class ChaCha20Util {
public:
    ChaCha20Util() = delete;

    // Encrypting and decrypting are the same keystream XOR; both validate first and return a new array of the
    // input's length. Raises ArgumentNullException / ArgumentException for bad arguments.
    static std::vector<std::uint8_t> ChaCha20Encrypt(NullableBytes data, NullableBytes key, NullableBytes nonce);
    static std::vector<std::uint8_t> ChaCha20Decrypt(NullableBytes encryptedData, NullableBytes key,
                                                     NullableBytes nonce);

    // The same into the caller's buffer, of the input's length; it may be the input itself.
    static void ChaCha20Encrypt(NullableBytes data, NullableBytes key, NullableBytes nonce,
                                std::span<std::uint8_t> output);
    static void ChaCha20Decrypt(NullableBytes encryptedData, NullableBytes key, NullableBytes nonce,
                                std::span<std::uint8_t> output);

    // Validates, reads the whole file into the result and transforms it there.
    static std::vector<std::uint8_t> ChaCha20Decrypt(const std::filesystem::path& filePath, NullableBytes key,
                                                     NullableBytes nonce);

    // output = data XOR the keystream from byte `offset` of the stream on (any offset, not only a block's
    // start); `output` has the length of `data` and may be the same bytes. Validates the key and nonce.
    static void ChaCha20AtOffset(std::span<const std::uint8_t> data, NullableBytes key, NullableBytes nonce,
                                 std::uint64_t offset, std::span<std::uint8_t> output);

    // Raises ArgumentNullException / ArgumentException unless the key has 32 bytes and the nonce 12.
    static void ValidateKeyAndNonce(NullableBytes key, NullableBytes nonce);

private:
    // A new array: data XOR keystream, without validation.
    static std::vector<std::uint8_t> ChaCha20Transform(std::span<const std::uint8_t> data,
                                                       std::span<const std::uint8_t> key,
                                                       std::span<const std::uint8_t> nonce);
    // output = data XOR keystream from block `firstBlock` on; `output` has the length of `data` and may be the
    // same bytes.
    static void ChaCha20Transform(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> nonce, std::uint32_t firstBlock,
                                  std::span<std::uint8_t> output);
    // The key and nonce checks, then the input's (named paramName in its error).
    static std::span<const std::uint8_t> ValidateInput(NullableBytes input, const char* paramName, NullableBytes key,
                                                       NullableBytes nonce);
    // Checks that output has the input's length, then transforms into it.
    static void TransformInto(std::span<const std::uint8_t> input, NullableBytes key, NullableBytes nonce,
                              std::span<std::uint8_t> output);
};

}  // namespace Kelvane::Core::Encrypt::Shared
