/*
 * Derives key bytes by describing one HKDF run to OpenSSL as a parameter list and letting a single
 * derive call fill the output. The fetched algorithm and its context sit in owning pointers, so
 * they are released on the error paths too, and a failing library call ends in
 * RaiseOpenSslFailure.
 */
#include "Platform/Shadrel/Hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Shadrel/OpenSslFailure.h"

namespace Kelvane::Shadrel {

namespace {
// One deleter serves both handle types; overload resolution picks the matching free function.
struct KdfFree {
    void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const noexcept { EVP_KDF_CTX_free(context); }
};

// OpenSSL takes the buffers as non-const octet strings; it only reads them.
void* Octets(std::span<const std::uint8_t> bytes) { return const_cast<std::uint8_t*>(bytes.data()); }
}  // namespace

std::vector<std::uint8_t> HkdfSha256(std::span<const std::uint8_t> inputKey, std::span<const std::uint8_t> salt,
                                     std::span<const std::uint8_t> info, std::size_t length) {
    constexpr std::size_t MaxLength = 255 * 32;
    if (length == 0 || length > MaxLength) {
        throw ArgumentOutOfRangeException("HKDF-SHA256 yields 1 to 8160 bytes.", "length");
    }
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) RaiseOpenSslFailure("HKDF is not available");
    const std::unique_ptr<EVP_KDF_CTX, KdfFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) RaiseOpenSslFailure("cannot create the HKDF context");

    char digest[] = "SHA256";
    // An empty span may have a null data pointer, so empty inputs are passed as this address with
    // size 0.
    std::uint8_t empty = 0;
    // The entries point at the buffers without copying them, so digest, empty and the caller's
    // spans must stay alive until the derive call returns.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, inputKey.empty() ? &empty : Octets(inputKey),
                                          inputKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.empty() ? &empty : Octets(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.empty() ? &empty : Octets(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    std::vector<std::uint8_t> output(length);
    if (EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1) {
        RaiseOpenSslFailure("HKDF-SHA256 derivation failed");
    }
    return output;
}

}  // namespace Kelvane::Shadrel
