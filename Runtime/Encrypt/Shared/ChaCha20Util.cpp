#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

#include <fmt/format.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t KeyLength = 32;
constexpr std::size_t NonceLength = 12;
constexpr std::size_t BlockLength = 64;

}  // namespace

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Transform(std::span<const std::uint8_t> data,
                                                          std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> nonce) {
    // The output grows piece by piece, so the bytes it zero-fills are still in cache when the keystream XOR
    // overwrites them. Pieces are whole blocks; each continues the block counter.
    constexpr std::size_t PieceLength = 16 * 1024;
    std::vector<std::uint8_t> output;
    // With the full capacity reserved, the resizes below never reallocate, so finished pieces are
    // not copied again.
    output.reserve(data.size());
    // Empty data skips the loop and returns an empty vector.
    for (std::size_t position = 0; position < data.size(); position += PieceLength) {
        // 20000 bytes are split into pieces of 16384 and 3616.
        const std::size_t length = std::min(PieceLength, data.size() - position);
        output.resize(position + length);
        // Each full piece covers 16384 / 64 = 256 blocks, so the second starts at block 256. A
        // piece length that is not a multiple of 64 would restart in the middle of a block and
        // break the keystream. The cast wraps modulo 2^32, as the kernels' counter does.
        const auto firstBlock = static_cast<std::uint32_t>(position / BlockLength);
        // The output was just resized to the end of this piece, so the subspan from `position` has
        // exactly `length` bytes.
        ChaCha20Transform(data.subspan(position, length), key, nonce, firstBlock, std::span(output).subspan(position));
    }
    return output;
}

void ChaCha20Util::ChaCha20Transform(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t> nonce, std::uint32_t firstBlock,
                                     std::span<std::uint8_t> output) {
    // Every kernel leaves one or two blocks to the scalar one; short inputs skip the choice.
    const ChaCha20KernelFunction kernel =
        data.size() <= 2 * BlockLength ? ChaCha20ScalarBlocks : ActiveChaCha20KernelFunction();
    // The kernel gets bare pointers and the length of `data`, so it can't notice a shorter output;
    // callers must pass one of equal length.
    kernel(ChaCha20InitialState(key, nonce, firstBlock), data.data(), output.data(), data.size());
}

void ChaCha20Util::ChaCha20AtOffset(std::span<const std::uint8_t> data, NullableBytes key, NullableBytes nonce,
                                    std::uint64_t offset, std::span<std::uint8_t> output) {
    ValidateKeyAndNonce(key, nonce);
    if (output.size() != data.size())
        throw ArgumentException(fmt::format("The output buffer holds {0} bytes; it must have the input's length, {1}",
                                            output.size(), data.size()),
                                "output");
    std::size_t done = 0;
    // A first block entered midway goes through a block of its own.
    if (const auto skip = static_cast<std::size_t>(offset % BlockLength); skip != 0 && !data.empty()) {
        std::uint8_t block[BlockLength] = {};
        done = std::min(BlockLength - skip, data.size());
        std::copy_n(data.begin(), done, block + skip);
        ChaCha20Transform(std::span(block), *key, *nonce, static_cast<std::uint32_t>(offset / BlockLength),
                          std::span(block));
        std::copy_n(block + skip, done, output.begin());
    }
    constexpr std::size_t PieceLength = 16 * 1024;
    for (; done < data.size();) {
        const std::size_t length = std::min(PieceLength, data.size() - done);
        const auto block = static_cast<std::uint32_t>((offset + done) / BlockLength);
        ChaCha20Transform(data.subspan(done, length), *key, *nonce, block, output.subspan(done, length));
        done += length;
    }
}

void ChaCha20Util::ValidateKeyAndNonce(NullableBytes key, NullableBytes nonce) {
    // Both null checks come before the length checks, so a missing nonce is reported ahead of a
    // key of the wrong size. An empty key is not null: it fails the length check with "got 0
    // bytes".
    if (!key) throw ArgumentNullException("ChaCha20 key cannot be null", "key");
    if (!nonce) throw ArgumentNullException("ChaCha20 nonce cannot be null", "nonce");
    if (key->size() != KeyLength) {
        throw ArgumentException(fmt::format("ChaCha20 requires a 32-byte key, got {0} bytes", key->size()), "key");
    }
    if (nonce->size() != NonceLength) {
        throw ArgumentException(fmt::format("ChaCha20 requires a 12-byte nonce, got {0} bytes", nonce->size()),
                                "nonce");
    }
}

std::span<const std::uint8_t> ChaCha20Util::ValidateInput(NullableBytes input, const char* paramName, NullableBytes key,
                                                          NullableBytes nonce) {
    ValidateKeyAndNonce(key, nonce);
    if (!input) throw ArgumentNullException(fmt::format("{0} cannot be null", paramName), paramName);
    return *input;
}

void ChaCha20Util::TransformInto(std::span<const std::uint8_t> input, NullableBytes key, NullableBytes nonce,
                                 std::span<std::uint8_t> output) {
    if (output.size() != input.size()) {
        throw ArgumentException(fmt::format("The output buffer holds {0} bytes; it must have the input's length, {1}",
                                            output.size(), input.size()),
                                "output");
    }
    ChaCha20Transform(input, *key, *nonce, 0, output);
}

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Encrypt(NullableBytes data, NullableBytes key, NullableBytes nonce) {
    return ChaCha20Transform(ValidateInput(data, "data", key, nonce), *key, *nonce);
}

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Decrypt(NullableBytes encryptedData, NullableBytes key,
                                                        NullableBytes nonce) {
    return ChaCha20Transform(ValidateInput(encryptedData, "encryptedData", key, nonce), *key, *nonce);
}

void ChaCha20Util::ChaCha20Encrypt(NullableBytes data, NullableBytes key, NullableBytes nonce,
                                   std::span<std::uint8_t> output) {
    TransformInto(ValidateInput(data, "data", key, nonce), key, nonce, output);
}

void ChaCha20Util::ChaCha20Decrypt(NullableBytes encryptedData, NullableBytes key, NullableBytes nonce,
                                   std::span<std::uint8_t> output) {
    TransformInto(ValidateInput(encryptedData, "encryptedData", key, nonce), key, nonce, output);
}

std::vector<std::uint8_t> ChaCha20Util::ChaCha20Decrypt(const std::filesystem::path& filePath, NullableBytes key,
                                                        NullableBytes nonce) {
    // Checked before the read, so a bad key or nonce fails without touching the file.
    ValidateKeyAndNonce(key, nonce);
    std::vector<std::uint8_t> contents = Zeltra::ReadAll(filePath);
    // The file's bytes are transformed where they were read: the result is the only allocation.
    ChaCha20Transform(contents, *key, *nonce, 0, contents);
    return contents;
}

}  // namespace Kelvane::Core::Encrypt::Shared
