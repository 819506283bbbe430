/*
 * Gives the tests repeatable input and a common way to check refusals. Byte helpers build the same
 * data on each run, TempDir holds it in files that vanish with the object, and Material and View
 * carry an optional array into the form the ciphers accept. ExpectArgumentError then compares the
 * error that comes out.
 */
#pragma once
// Shared pieces of the cipher primitive tests: a temporary directory, deterministic bytes, error checks.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Runtime/Encrypt/Shared/NullableBytes.h"

namespace EncryptPrimitivesTest {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        // Two random numbers in the name keep test processes that run side by side out of each
        // other's directories.
        _path = std::filesystem::temp_directory_path() /
                ("kelvane-crypto-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(_path);
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the process.
        std::filesystem::remove_all(_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return _path; }

    // Replaces a file of the same name. The stream is closed before the caller gets the path, so
    // the bytes can be read back at once.
    std::filesystem::path Write(const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path file = _path / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    Bytes Read(const std::string& name) const {
        std::ifstream in(_path / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path _path;
};

inline Bytes Pseudorandom(std::size_t length, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(length);
    // Keeps the low 8 bits of each output. The standard fixes the sequence of mt19937, so a seed
    // gives the same bytes on each platform.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

inline Bytes Sequence(std::size_t length, std::uint8_t first = 0) {
    Bytes bytes(length);
    // Wraps past 255: a first of 0xFE gives FE, FF, 00.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

inline Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    std::string digits;
    for (char c : hex) {
        if (c != ' ' && c != '\n') digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// One validation failure: the exact error kind, argument name and message.
struct ExpectedArgumentError {
    std::string typeName;  // "ArgumentNullException" or "ArgumentException"
    std::string paramName;
    std::string message;
};

// Catches the base type, so TypeName is what tells ArgumentNullException from ArgumentException.
// The checks are non-fatal, which lets a test go on to its next call; an exception of another kind
// passes through.
inline void ExpectArgumentError(const std::function<void()>& call, const ExpectedArgumentError& expected) {
    try {
        call();
        ADD_FAILURE() << "expected " << expected.typeName << ": " << expected.message;
    } catch (const Kelvane::ArgumentException& error) {
        EXPECT_STREQ(error.TypeName(), expected.typeName.c_str());
        EXPECT_EQ(error.ParamName(), expected.paramName);
        EXPECT_EQ(error.Message(), expected.message);
    }
}

// Key material of the validation tables: a length, or std::nullopt for an absent array.
inline std::optional<Bytes> Material(std::optional<std::size_t> length) {
    if (!length) return std::nullopt;
    // A length of 0 gives a present, empty array, which the ciphers must tell apart from an absent
    // one.
    return Bytes(*length, 0x5A);
}

inline Kelvane::Core::Encrypt::Shared::NullableBytes View(const std::optional<Bytes>& bytes) {
    if (!bytes) return std::nullopt;
    return *bytes;
}

}  // namespace EncryptPrimitivesTest
