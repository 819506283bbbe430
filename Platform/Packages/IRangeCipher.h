#pragma once
// Byte ranges of a stored (encrypted) file under its scheme, for chunked bundles: any range decrypts on its own
// (a keystream by offset; a block chain from the block before the range), and a whole file is encrypted in order
// as it is written. `nonce` is the file's own nonce or IV; empty for the scheme's fixed one. Implementations are
// read-only after creation and callable from any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Kelvane::Packages {

struct StoredSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t End() const noexcept { return offset + length; }
};

// The whole blocks of `block` bytes that hold `wanted`, and the block before them (a chain's previous block)
// unless they start the file.
inline StoredSpan WithChainBlock(StoredSpan wanted, std::uint64_t block) {
    const auto first = wanted.offset / block * block;
    const auto start = first >= block ? first - block : 0;
    const auto end = (wanted.End() + block - 1) / block * block;
    return {start, (end > first + block ? end : first + block) - start};
}

// Encrypts a file's plain bytes in order, from its first byte.
class IStreamEncryptor {
public:
    virtual ~IStreamEncryptor() = default;
    // Appends the stored bytes ready so far to `out`.
    virtual void Update(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) = 0;
    // Appends the rest (a block cipher's last block and padding).
    virtual void Finish(std::vector<std::uint8_t>& out) = 0;
};

class IRangeCipher {
public:
    virtual ~IRangeCipher() = default;

    // The stored bytes to read to decrypt the plain bytes `wanted` (a block cipher needs whole blocks and the
    // block before them). It lies within the stored file of a plain file that holds `wanted`.
    virtual StoredSpan Needed(StoredSpan wanted) const = 0;
    // Decrypts the stored bytes `read` (which Needed(wanted) named, read at `read.offset`) where they are; the
    // plain bytes `wanted` among them.
    virtual std::span<const std::uint8_t> DecryptInPlace(std::span<std::uint8_t> stored, StoredSpan read,
                                                         StoredSpan wanted,
                                                         std::span<const std::uint8_t> nonce) const = 0;
    // The same into a buffer of its own.
    std::vector<std::uint8_t> Decrypt(std::span<const std::uint8_t> stored, StoredSpan read, StoredSpan wanted,
                                      std::span<const std::uint8_t> nonce) const {
        std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
        const auto plain = DecryptInPlace(bytes, read, wanted, nonce);
        return {plain.begin(), plain.end()};
    }
    virtual std::unique_ptr<IStreamEncryptor> Encryptor(std::span<const std::uint8_t> nonce) const = 0;

protected:
    IRangeCipher() = default;
    IRangeCipher(const IRangeCipher&) = default;
    IRangeCipher& operator=(const IRangeCipher&) = default;
};

}  // namespace Kelvane::Packages
