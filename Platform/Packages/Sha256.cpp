/*
 * Wraps an OpenSSL digest context that the constructor starts, Update feeds and FinishHex closes
 * and turns into hex. Feeding the bytes in several pieces gives the same digest as feeding them at
 * once. An OpenSSL failure in any of these steps is raised as CryptographicException.
 */
#include "Platform/Packages/Sha256.h"

#include <openssl/evp.h>

#include <array>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

namespace {
EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }
}  // namespace

Sha256::Sha256() : _context(EVP_MD_CTX_new()) {
    if (_context == nullptr || EVP_DigestInit_ex(Context(_context), EVP_sha256(), nullptr) != 1)
        throw CryptographicException("SHA-256 could not be started.");
}

Sha256::~Sha256() { EVP_MD_CTX_free(Context(_context)); }

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(Context(_context), bytes.data(), bytes.size()) != 1)
        throw CryptographicException("SHA-256 failed.");
}

std::string Sha256::FinishHex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Finalizing closes the context, so neither Update nor FinishHex may follow on this object.
    if (EVP_DigestFinal_ex(Context(_context), digest.data(), &length) != 1)
        throw CryptographicException("SHA-256 failed.");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    // The high half of each byte goes first: 0xAF becomes "af", and 32 bytes become 64 digits.
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0F]);
    }
    return hex;
}

std::string Sha256::HexOf(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

}  // namespace Kelvane::Packages
