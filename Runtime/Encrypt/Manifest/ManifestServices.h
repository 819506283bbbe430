#pragma once
// The manifest services of a cipher scheme, both built at once from its one key configuration.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/Config/KeyConfig.h"
#include "Runtime/Encrypt/Manifest/ManifestProcess.h"
#include "Runtime/Encrypt/Manifest/ManifestRestore.h"
#include "Runtime/Encrypt/ManifestEncryptionConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

template <class TCipher>
class ManifestServices final
    : public ManifestEncryptionConfig<Config::KeyConfig<TCipher>, ManifestProcess<TCipher>, ManifestRestore<TCipher>> {
    using Base =
        ManifestEncryptionConfig<Config::KeyConfig<TCipher>, ManifestProcess<TCipher>, ManifestRestore<TCipher>>;

public:
    explicit ManifestServices(std::shared_ptr<Config::KeyConfig<TCipher>> config) : Base(std::move(config)) {}
};

using XorManifest = ManifestServices<Ciphers::Xor>;
using AesManifest = ManifestServices<Ciphers::Aes>;
using ChaCha20Manifest = ManifestServices<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Manifest
