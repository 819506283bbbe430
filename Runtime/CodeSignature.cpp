#include "Runtime/CodeSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core {

namespace {

// unique_ptr calls a deleter only for a non-null pointer, so an OpenSSL result can be wrapped
// first and tested for failure afterwards.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

MdCtxPtr NewMdCtx() {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx) throw CryptographicException("Out of memory creating a signature context.");
    return ctx;
}

PkeyPtr ReadPrivateKey(std::string_view pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) throw CryptographicException("Out of memory reading the private key.");
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // PEM can hold other key kinds, such as RSA, so the type is checked here; Sign and PublicKeyOf
    // rely on getting an Ed25519 key.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        throw CryptographicException("The private key is not an Ed25519 private key in PEM form "
                                     "(make one with `kelvane-pack signing-keygen`).");
    }
    return key;
}

std::string RawPublicKeyBase64(EVP_PKEY* key) {
    std::vector<std::uint8_t> raw(CodeSignature::PublicKeySize);
    // length goes in as the buffer's capacity and comes back as the bytes written, so a key of
    // another size is caught.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size()) {
        throw CryptographicException("Could not read the raw Ed25519 public key.");
    }
    return CodeSignature::EncodeBase64(raw);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the caller's text, empty when it is all whitespace. A 44-character key with
// a trailing newline counts 45 characters and would otherwise fail DecodeBase64's multiple-of-4
// test.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

CodeSignature::KeyPair CodeSignature::GenerateKeyPair() {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) throw CryptographicException("Ed25519 key generation failed.");
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw CryptographicException("Could not write the Ed25519 private key as PEM.");
    }
    // data will point into the BIO's own buffer, which has no terminating zero, so the string is
    // copied by pointer and size before bio is released.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return KeyPair{std::string(data, static_cast<std::size_t>(size)), RawPublicKeyBase64(key.get())};
}

std::vector<std::uint8_t> CodeSignature::Sign(std::span<const std::uint8_t> data, std::string_view privateKeyPem) {
    PkeyPtr key = ReadPrivateKey(privateKeyPem);
    MdCtxPtr ctx = NewMdCtx();
    std::vector<std::uint8_t> signature(SignatureSize);
    std::size_t length = signature.size();
    // The digest argument is null because Ed25519 hashes internally; OpenSSL offers it only as a
    // one-shot call over the whole data.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1 ||
        length != SignatureSize) {
        throw CryptographicException("Signing with the Ed25519 private key failed.");
    }
    return signature;
}

void CodeSignature::Verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                           std::string_view publicKeyBase64) {
    if (Trim(publicKeyBase64).empty()) {
        throw CryptographicException(
            "The game code cannot be verified: the boot setting codeSigningPublicKey is empty. Set it to the "
            "publisher's public key (the base64 text written by `kelvane-pack signing-keygen`).");
    }
    // A decoding failure becomes an empty key, so bad characters and a wrong length end in the
    // same size test and message.
    std::vector<std::uint8_t> rawKey;
    try {
        rawKey = DecodeBase64(publicKeyBase64);
    } catch (const CryptographicException&) {
        rawKey.clear();
    }
    if (rawKey.size() != PublicKeySize) {
        throw CryptographicException("The boot setting codeSigningPublicKey is not an Ed25519 public key: expected "
                                     "the base64 text of 32 raw bytes.");
    }
    if (signature.size() != SignatureSize) {
        throw CryptographicException("The game code signature is malformed: expected 64 bytes, got " +
                                     std::to_string(signature.size()) + ". The game code is not loaded.");
    }
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawKey.data(), rawKey.size()));
    if (!key) throw CryptographicException("The boot setting codeSigningPublicKey is not a valid Ed25519 public key.");
    MdCtxPtr ctx = NewMdCtx();
    // OpenSSL returns 1 only for a matching signature; a mismatch gives 0 and other errors may be
    // negative, so anything but 1 is refused.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) != 1) {
        throw CryptographicException("The game code signature does not verify against the publisher's public key. "
                                     "The game code is not loaded.");
    }
}

std::string CodeSignature::PublicKeyOf(std::string_view privateKeyPem) {
    PkeyPtr key = ReadPrivateKey(privateKeyPem);
    return RawPublicKeyBase64(key.get());
}

std::string CodeSignature::EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::vector<std::uint8_t> CodeSignature::DecodeBase64(std::string_view text) {
    text = Trim(text);
    if (text.size() % 4 != 0) throw CryptographicException("Not base64 text: its length is not a multiple of 4.");
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) throw CryptographicException("Not base64 text: it holds characters outside the alphabet.");
    // EVP_DecodeBlock counts padding as zero bytes: a 44-character key ending in one '=' comes
    // back as 33 bytes, and dropping one leaves 32.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

}  // namespace Kelvane::Core
