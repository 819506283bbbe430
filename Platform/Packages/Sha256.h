#pragma once
// SHA-256 as lowercase hex, the form bundle names and manifests carry.

#include <cstdint>
#include <span>
#include <string>

namespace Kelvane::Packages {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    // The digest of everything updated so far, as 64 lowercase hex digits; the object is spent afterwards.
    std::string FinishHex();

    static std::string HexOf(std::span<const std::uint8_t> bytes);

private:
    void* _context;
};

}  // namespace Kelvane::Packages
