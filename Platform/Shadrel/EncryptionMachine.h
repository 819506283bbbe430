#pragma once
// The encryption machine of the code-protection runtime: protects and recovers single values (32- and 64-bit
// integers, floats, doubles, UTF-8 strings) under one key.
//
// The working key is HKDF-SHA256 of the key bytes, derived once at construction. A value is ChaCha20 under that
// key with a 96-bit nonce made of the value's kind and a caller-chosen 64-bit salt, so the same key, salt and
// value always give the same bytes. A protected value is CheckSize bytes of key check followed by the value's
// bytes (little-endian for numbers, UTF-8 for strings): decrypting with another key, another salt or as another
// kind fails the check and raises instead of yielding garbage.
//
// Decryption is one cipher call on a per-thread cipher context: no key derivation and, for numbers, no
// allocation. The machine is immutable and safe to use from any thread. Key bytes are never logged or kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Shadrel/ValueKind.h"

namespace Kelvane::Shadrel {

class EncryptionMachine {
public:
    static constexpr std::size_t CheckSize = 8;
    static constexpr std::size_t KeySize = 32;

    // Any number of key bytes but none; an empty key raises ArgumentException("keyBytes").
    explicit EncryptionMachine(std::span<const std::uint8_t> keyBytes);
    ~EncryptionMachine();
    EncryptionMachine(const EncryptionMachine&) = delete;
    EncryptionMachine& operator=(const EncryptionMachine&) = delete;

    std::array<std::uint8_t, CheckSize + 4> EncryptInt32(std::int32_t value, std::uint64_t salt) const;
    std::array<std::uint8_t, CheckSize + 8> EncryptInt64(std::int64_t value, std::uint64_t salt) const;
    std::array<std::uint8_t, CheckSize + 4> EncryptFloat(float value, std::uint64_t salt) const;
    std::array<std::uint8_t, CheckSize + 8> EncryptDouble(double value, std::uint64_t salt) const;
    std::vector<std::uint8_t> EncryptString(std::string_view utf8, std::uint64_t salt) const;

    // Raise CryptographicException when the bytes were not protected by this key with this salt as this kind
    // (or have the wrong length).
    std::int32_t DecryptInt32(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const;
    std::int64_t DecryptInt64(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const;
    float DecryptFloat(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const;
    double DecryptDouble(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const;
    std::string DecryptString(std::span<const std::uint8_t> protectedBytes, std::uint64_t salt) const;

private:
    template <typename T>
    auto EncryptScalar(T value, ValueKind kind, std::uint64_t salt) const;
    template <typename T>
    T DecryptScalar(std::span<const std::uint8_t> protectedBytes, ValueKind kind, std::uint64_t salt) const;
    // One ChaCha20 pass over the pieces in order (the key stream runs on from one piece to the next).
    struct Piece {
        const std::uint8_t* input;
        std::uint8_t* output;
        std::size_t size;
    };
    void Apply(ValueKind kind, std::uint64_t salt, std::span<const Piece> pieces) const;

    std::array<std::uint8_t, KeySize> _workingKey{};
};

}  // namespace Kelvane::Shadrel
