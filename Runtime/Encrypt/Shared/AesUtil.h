#pragma once
// AES-256 in CBC mode with PKCS#7 padding over whole files (no header, no stored IV).

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "Runtime/Encrypt/Shared/NullableBytes.h"

namespace Kelvane::Core::Encrypt::Shared {

class AesUtil {
public:
    AesUtil() = delete;

    // New array holding the ciphertext: the plain length rounded up to the next multiple of 16, plus 16 when
    // already a multiple. Raises ArgumentNullException / ArgumentException for bad arguments.
    static std::vector<std::uint8_t> AesEncrypt(NullableBytes data, NullableBytes key, NullableBytes iv);

    // New array holding the plain bytes. Raises CryptographicException when the padding does not check out
    // (wrong key, truncated or corrupted data, a length that is not a multiple of 16).
    static std::vector<std::uint8_t> AesDecrypt(NullableBytes encryptedData, NullableBytes key, NullableBytes iv);

    // The same into the caller's buffer, which must hold at least the ciphertext's length (the plain text is
    // always shorter); returns the plain length. On failure nothing of the plain text is left in the buffer.
    static std::size_t AesDecrypt(NullableBytes encryptedData, NullableBytes key, NullableBytes iv,
                                  std::span<std::uint8_t> plain);

    // Decrypts a whole file, streamed from disk in bounded chunks; the encrypted file is never held whole.
    // Validates before it touches the file; raises FileNotFoundException / IOException for an unreadable file.
    static std::vector<std::uint8_t> AesDecrypt(const std::filesystem::path& filePath, NullableBytes key,
                                                NullableBytes iv);

    // Whole blocks of a ciphertext without its padding: `encrypted` (a multiple of 16 bytes) is decrypted into
    // `plain` (as long; it may be `encrypted` itself) with `iv` as the block before it, so any run of blocks
    // decrypts given the block before.
    static void AesDecryptBlocks(std::span<const std::uint8_t> encrypted, NullableBytes key, NullableBytes iv,
                                 std::span<std::uint8_t> plain);

    // Encrypts a stream of plain bytes in order; the same bytes as AesEncrypt over all of them.
    class Encryptor {
    public:
        Encryptor(NullableBytes key, NullableBytes iv);
        ~Encryptor();
        Encryptor(const Encryptor&) = delete;
        Encryptor& operator=(const Encryptor&) = delete;
        void Update(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out);
        // Appends the last block with the padding.
        void Finish(std::vector<std::uint8_t>& out);

    private:
        void* _context;
    };

    // Raises ArgumentNullException / ArgumentException unless the key has 32 bytes and the IV 16.
    static void ValidateKeyAndIv(NullableBytes key, NullableBytes iv);
};

}  // namespace Kelvane::Core::Encrypt::Shared
