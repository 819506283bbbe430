#pragma once
// SHA-256 computed incrementally as bytes arrive (OpenSSL EVP), so a finished download needs no second read.

#include <cstdint>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace Kelvane::Net {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    // Lower-case hex digest of everything given since construction or the last Reset(); resets.
    std::string FinishHex();
    void Reset();

    // The digest of one buffer, as lower-case hex.
    static std::string Hex(std::span<const std::uint8_t> bytes);

private:
    evp_md_ctx_st* _context;
};

}  // namespace Kelvane::Net
