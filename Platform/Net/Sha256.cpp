/*
 * Feeds byte spans into one OpenSSL digest context and returns the result as lower-case hex;
 * digest calls share one check that throws CryptographicException, and the context is ready for
 * new input after construction and after each digest.
 */
#include "Platform/Net/Sha256.h"

#include <openssl/evp.h>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Net {

namespace {
void Require(int ok, const char* step) {
    if (ok != 1) throw CryptographicException(std::string("SHA-256 ") + step + " failed.");
}
}  // namespace

Sha256::Sha256() : _context(EVP_MD_CTX_new()) {
    if (_context == nullptr) throw CryptographicException("SHA-256 context allocation failed.");
    Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(_context); }

void Sha256::Reset() { Require(EVP_DigestInit_ex(_context, EVP_sha256(), nullptr), "initialisation"); }

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    Require(EVP_DigestUpdate(_context, bytes.data(), bytes.size()), "update");
}

std::string Sha256::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Require(EVP_DigestFinal_ex(_context, digest, &length), "finalisation");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte goes first, so 0xAF becomes "af".
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0F]);
    }
    // A finalised context takes no more updates until it is initialised again.
    Reset();
    return hex;
}

std::string Sha256::Hex(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

}  // namespace Kelvane::Net
