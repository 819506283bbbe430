// kelvane-consumer: uses the installed Kelvane package from outside its tree.
//   kelvane-consumer                                 Pellix round trip; a bundle encrypted and decrypted by each scheme
//   kelvane-consumer SCHEME CONFIG ENCRYPTED PLAIN   decrypts ENCRYPTED (e.g. from `kelvane-pack encrypt`) with the
//                                                    key configuration CONFIG and checks it against PLAIN

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "PellixRoundTrip.h"
#include "Platform/Errors/Exceptions.h"
#include "Runtime/Encrypt/Schemes.h"

namespace {

using namespace Kelvane::Core::Encrypt;

// Reads in binary mode so that no line ending is translated. A file that cannot be opened throws;
// an empty one gives an empty vector.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 65541 bytes: five past a multiple of 16, so the length is not a whole number of 16-byte blocks.
std::vector<std::uint8_t> SampleBundle() {
    std::vector<std::uint8_t> bundle(64 * 1024 + 5);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, while
    // index 256 gives 7936 + 1, which is 1 as a byte.
    for (std::size_t i = 0; i < bundle.size(); ++i) bundle[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return bundle;
}

// A failed comparison does not stop the loop; it only makes the final result false. An exception
// does stop it and ends up in main.
bool EveryScheme() {
    bool ok = true;
    const auto bundle = SampleBundle();
    for (const auto& scheme : Schemes()) {
        const auto cipher = ParseKeyConfiguration(scheme, GenerateKeyConfiguration(scheme), "a new key configuration");
        const auto encrypted = cipher.encrypt(bundle);
        // The first comparison catches a scheme that returns its input unchanged, which would pass
        // the decryption check.
        const bool same = encrypted != bundle && cipher.decrypt(encrypted) == bundle;
        std::cout << scheme.name << ": " << bundle.size() << "-byte bundle " << (same ? "decrypted" : "NOT decrypted")
                  << "\n";
        ok = ok && same;
    }
    return ok;
}

// Throws for an unknown scheme name; a wrong plaintext is only reported and returned as false.
bool DecryptFile(const std::string& schemeName, const std::filesystem::path& config,
                 const std::filesystem::path& encrypted, const std::filesystem::path& plain) {
    const Scheme* scheme = FindScheme(schemeName);
    if (!scheme) throw std::runtime_error("no cipher scheme named '" + schemeName + "'");
    const auto decrypted = ReadKeyConfiguration(*scheme, config).decrypt(ReadFile(encrypted));
    const bool same = decrypted == ReadFile(plain);
    std::cout << scheme->name << ": " << encrypted.string() << (same ? " decrypted to " : " does NOT decrypt to ")
              << plain.string() << "\n";
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5) return DecryptFile(argv[1], argv[2], argv[3], argv[4]) ? 0 : 1;
        if (argc != 1) {
            std::cerr << "usage: kelvane-consumer [SCHEME CONFIG ENCRYPTED PLAIN]\n";
            return 2;
        }
        // Both calls stand before the && below, since inside it a failed round trip would skip the
        // schemes.
        const bool pellix = PellixRoundTrip();
        const bool schemes = EveryScheme();
        return pellix && schemes ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "kelvane-consumer: " << Kelvane::MessageOf(error) << "\n";
        return 1;
    }
}
