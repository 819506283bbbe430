#include "Runtime/Encrypt/Shared/AesUtil.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/FileStream.h"
#include "Runtime/Encrypt/Shared/OpenSslError.h"

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr std::size_t KeyLength = 32;
constexpr std::size_t IvLength = 16;
constexpr std::size_t BlockLength = 16;
// Bytes of the encrypted file read and decrypted per step of the file variant.
constexpr std::size_t FileChunkLength = 64 * 1024;

// Lets unique_ptr free the context on every way out, including the exceptions raised in the middle
// of a run.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

[[noreturn]] void RaiseDecryptFailed() {
    RaiseOpenSslError("AES decryption failed: the padding does not check out; the key or the data is wrong, "
                      "or the data is truncated or not a multiple of 16 bytes");
}

// EVP reads 32 key bytes and 16 IV bytes without seeing the span sizes, so callers must run
// ValidateKeyAndIv first.
CipherContext MakeContext(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv, bool encrypt) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) RaiseOpenSslError("Could not create an AES cipher context");
    // PKCS#7 padding is EVP's default for block ciphers.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
        RaiseOpenSslError("Could not initialise AES-256-CBC");
    }
    return context;
}

// Appends the cipher's output for `input` to `output`. The output grows piece by piece, so the bytes it
// zero-fills are still in cache when the cipher overwrites them.
void Append(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
            bool encrypt) {
    constexpr std::size_t PieceLength = 16 * 1024;
    for (std::size_t position = 0; position < input.size(); position += PieceLength) {
        const std::span<const std::uint8_t> piece =
            input.subspan(position, std::min(PieceLength, input.size() - position));
        const std::size_t written = output.size();
        // The extra block is needed because one update can also release bytes that EVP kept from
        // the previous call.
        output.resize(written + piece.size() + BlockLength);
        int produced = 0;
        if (EVP_CipherUpdate(context, output.data() + written, &produced, piece.data(),
                             static_cast<int>(piece.size())) != 1) {
            if (encrypt) RaiseOpenSslError("AES encryption failed");
            RaiseDecryptFailed();
        }
        // Trims to what was really produced. Decrypting a first piece of 16384 bytes yields 16368,
        // as EVP keeps the last block in case it is padding; the next full piece yields 16384.
        output.resize(written + static_cast<std::size_t>(produced));
    }
}

// Adds the last block (encryption: the padding; decryption: checks and strips it).
void Finish(EVP_CIPHER_CTX* context, std::vector<std::uint8_t>& output, bool encrypt) {
    const std::size_t written = output.size();
    output.resize(written + BlockLength);
    int produced = 0;
    // Encrypting 20 bytes, Append produced 16; this call pads the remaining 4 with 12 bytes and
    // adds the second block, 32 in total.
    if (EVP_CipherFinal_ex(context, output.data() + written, &produced) != 1) {
        if (encrypt) RaiseOpenSslError("AES encryption failed");
        RaiseDecryptFailed();
    }
    output.resize(written + static_cast<std::size_t>(produced));
}

std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> input, std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> iv) {
    const CipherContext context = MakeContext(key, iv, true);
    std::vector<std::uint8_t> output;
    // Covers the temporary room Append and Finish ask for as well, so the vector is not
    // reallocated on the way.
    output.reserve(input.size() + BlockLength);
    Append(context.get(), input, output, true);
    Finish(context.get(), output, true);
    return output;
}

// Decrypts input into plain (at least input.size() bytes) and returns the plain length. EVP may write up to one
// block more than it is given, so the last block and the padding check go through a small buffer of our own.
std::size_t Decrypt(std::span<const std::uint8_t> input, std::span<const std::uint8_t> key,
                    std::span<const std::uint8_t> iv, std::span<std::uint8_t> plain) {
    constexpr std::size_t MaxStep = std::size_t{1} << 30;  // EVP takes int lengths
    const CipherContext context = MakeContext(key, iv, false);
    // For 48 input bytes head is 32: the loop writes 16, as EVP keeps a block back, then the tail
    // gets 16 from its update and 0 to 15 from the final call. Input of 16 bytes or less goes
    // through the tail alone.
    const std::size_t head = input.size() > BlockLength ? input.size() - BlockLength : 0;
    bool ok = true;
    std::size_t written = 0;
    for (std::size_t done = 0; ok && done < head;) {
        const std::size_t step = std::min(MaxStep, head - done);
        int produced = 0;
        ok = EVP_DecryptUpdate(context.get(), plain.data() + written, &produced, input.data() + done,
                               static_cast<int>(step)) == 1;
        written += static_cast<std::size_t>(produced);
        done += step;
    }
    // An update with at most one block of input may write two blocks, and the final call may write
    // a third.
    std::uint8_t tail[3 * BlockLength];
    int tailWritten = 0;
    int last = 0;
    // The chain stops at the first failure. Empty input has no padding block, so the final call
    // rejects it.
    ok = ok &&
         EVP_DecryptUpdate(context.get(), tail, &tailWritten, input.data() + head,
                           static_cast<int>(input.size() - head)) == 1 &&
         EVP_DecryptFinal_ex(context.get(), tail + tailWritten, &last) == 1;
    const std::size_t total = written + static_cast<std::size_t>(tailWritten + last);
    if (!ok || total > plain.size()) {
        std::fill_n(plain.begin(), std::min(input.size(), plain.size()), std::uint8_t{0});  // all EVP may have written
        RaiseDecryptFailed();
    }
    // Runs only after the padding and the total length have been checked, so the copy stays inside
    // the caller's buffer.
    std::copy_n(tail, tailWritten + last, plain.begin() + written);
    return total;
}

// Null is refused, but a present span of zero bytes passes; encrypting it gives one block of pure
// padding.
std::span<const std::uint8_t> Required(NullableBytes bytes, const char* paramName) {
    if (!bytes) throw ArgumentNullException(fmt::format("{0} cannot be null", paramName), paramName);
    return *bytes;
}

}  // namespace

void AesUtil::ValidateKeyAndIv(NullableBytes key, NullableBytes iv) {
    // Both null checks come first because the size checks dereference the values.
    if (!key) throw ArgumentNullException("AES key cannot be null", "key");
    if (!iv) throw ArgumentNullException("AES IV cannot be null", "iv");
    if (key->size() != KeyLength) {
        throw ArgumentException(fmt::format("AES-256 requires a 32-byte key, got {0} bytes", key->size()), "key");
    }
    if (iv->size() != IvLength) {
        throw ArgumentException(fmt::format("AES CBC requires a 16-byte IV, got {0} bytes", iv->size()), "iv");
    }
}

std::vector<std::uint8_t> AesUtil::AesEncrypt(NullableBytes data, NullableBytes key, NullableBytes iv) {
    ValidateKeyAndIv(key, iv);
    return Encrypt(Required(data, "data"), *key, *iv);
}

std::vector<std::uint8_t> AesUtil::AesDecrypt(NullableBytes encryptedData, NullableBytes key, NullableBytes iv) {
    ValidateKeyAndIv(key, iv);
    const std::span<const std::uint8_t> input = Required(encryptedData, "encryptedData");
    std::vector<std::uint8_t> plain(input.size());
    // Decrypt fills the vector before the resize cuts it to the returned length, so 48 encrypted
    // bytes leave 32 to 47.
    plain.resize(Decrypt(input, *key, *iv, plain));
    return plain;
}

std::size_t AesUtil::AesDecrypt(NullableBytes encryptedData, NullableBytes key, NullableBytes iv,
                                std::span<std::uint8_t> plain) {
    ValidateKeyAndIv(key, iv);
    const std::span<const std::uint8_t> input = Required(encryptedData, "encryptedData");
    if (plain.size() < input.size()) {
        throw ArgumentException(
            fmt::format("The plain-text buffer holds {0} bytes; decrypting {1} bytes needs at least {1}", plain.size(),
                        input.size()),
            "plain");
    }
    return Decrypt(input, *key, *iv, plain);
}

std::vector<std::uint8_t> AesUtil::AesDecrypt(const std::filesystem::path& filePath, NullableBytes key,
                                              NullableBytes iv) {
    ValidateKeyAndIv(key, iv);
    Zeltra::FileStream file(filePath, Zeltra::FileMode::Open, Zeltra::FileAccess::Read, Zeltra::FileShare::Read);
    const CipherContext context = MakeContext(*key, *iv, false);

    // The plain text is never longer than the file; its length is only a capacity hint.
    std::vector<std::uint8_t> output;
    output.reserve(static_cast<std::size_t>(file.Length()) + BlockLength);
    std::vector<std::uint8_t> chunk(FileChunkLength);
    // The loop ends when Read returns 0. A read may stop in the middle of a block, since the
    // context carries the partial block into the next Append.
    while (const std::size_t read = file.Read(chunk))
        Append(context.get(), std::span(chunk).first(read), output, false);
    Finish(context.get(), output, false);
    return output;
}

void AesUtil::AesDecryptBlocks(std::span<const std::uint8_t> encrypted, NullableBytes key, NullableBytes iv,
                               std::span<std::uint8_t> plain) {
    ValidateKeyAndIv(key, iv);
    if (encrypted.size() % BlockLength != 0 || plain.size() != encrypted.size())
        throw ArgumentException(
            fmt::format("AES blocks: {} encrypted bytes into {} plain ones; both must be the same multiple of 16",
                        encrypted.size(), plain.size()),
            "encrypted");
    const CipherContext context = MakeContext(*key, *iv, false);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    int produced = 0;
    if (!encrypted.empty() && (EVP_DecryptUpdate(context.get(), plain.data(), &produced, encrypted.data(),
                                                 static_cast<int>(encrypted.size())) != 1 ||
                               static_cast<std::size_t>(produced) != encrypted.size()))
        RaiseOpenSslError("AES decryption of whole blocks failed");
}

AesUtil::Encryptor::Encryptor(NullableBytes key, NullableBytes iv) {
    ValidateKeyAndIv(key, iv);
    _context = MakeContext(*key, *iv, true).release();
}

AesUtil::Encryptor::~Encryptor() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(_context)); }

void AesUtil::Encryptor::Update(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) {
    Append(static_cast<EVP_CIPHER_CTX*>(_context), plain, out, true);
}

void AesUtil::Encryptor::Finish(std::vector<std::uint8_t>& out) {
    Shared::Finish(static_cast<EVP_CIPHER_CTX*>(_context), out, true);
}

}  // namespace Kelvane::Core::Encrypt::Shared
