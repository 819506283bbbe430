#pragma once
// Manifest restore under a cipher scheme: the stored manifest decrypted by the cipher (XOR in the very buffer it
// is given, the others into a new one), under the nonce its header names (Manifest/StoredManifest.h) or, for a
// file without one, the configured nonce.

#include <cstdint>
#include <utility>
#include <vector>

#include "Platform/Packages/IManifestRestoreServices.h"
#include "Runtime/Encrypt/Config/KeyedService.h"
#include "Runtime/Encrypt/Manifest/StoredManifest.h"

namespace Kelvane::Core::Encrypt::Manifest {

template <class TCipher>
class ManifestRestore final : public Packages::IManifestRestoreServices, Config::KeyedService<TCipher> {
public:
    using Config::KeyedService<TCipher>::KeyedService;

    std::vector<std::uint8_t> Restore(std::vector<std::uint8_t> fileData) const override {
        const auto& keys = this->Keys();
        auto parts = SplitNonceHeader(std::move(fileData));
        return TCipher::Decrypt(std::move(parts.encrypted), keys.key, TCipher::WithNonce(keys, parts.nonce));
    }
};

using XorManifestRestore = ManifestRestore<Ciphers::Xor>;
using AesManifestRestore = ManifestRestore<Ciphers::Aes>;
using ChaCha20ManifestRestore = ManifestRestore<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Manifest
