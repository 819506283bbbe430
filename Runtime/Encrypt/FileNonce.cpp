#include "Runtime/Encrypt/FileNonce.h"

#include <string>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Shadrel/Hkdf.h"

namespace Kelvane::Core::Encrypt {

namespace {

std::vector<std::uint8_t> Sha256Of(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw CryptographicException("SHA-256 of a file for its nonce failed.");
    return digest;
}

}  // namespace

std::vector<std::uint8_t> DeriveFileNonce(std::span<const std::uint8_t> key, std::string_view purpose,
                                          std::span<const std::uint8_t> plain, std::size_t length) {
    if (length == 0) return {};
    const std::string info = "kelvane file nonce: " + std::string(purpose);
    const auto salt = Sha256Of(plain);
    return Shadrel::HkdfSha256(key, salt, std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()),
                               length);
}

}  // namespace Kelvane::Core::Encrypt
