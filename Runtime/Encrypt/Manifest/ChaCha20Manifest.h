/*
 * Binds the ChaCha20 configuration to a process service that refuses to encrypt and a restore
 * service that decrypts; the base class builds both during construction, so they share one
 * configuration object.
 */
#pragma once
// The manifest services of the ChaCha20 scheme.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/Config/ChaCha20Config.h"
#include "Runtime/Encrypt/Manifest/ChaCha20ManifestProcess.h"
#include "Runtime/Encrypt/Manifest/ChaCha20ManifestRestore.h"
#include "Runtime/Encrypt/ManifestEncryptionConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

class ChaCha20Manifest
    : public ManifestEncryptionConfig<Config::ChaCha20Config, ChaCha20ManifestProcess, ChaCha20ManifestRestore> {
public:
    explicit ChaCha20Manifest(std::shared_ptr<Config::ChaCha20Config> config)
        : ManifestEncryptionConfig(std::move(config)) {}
};

}  // namespace Kelvane::Core::Encrypt::Manifest
