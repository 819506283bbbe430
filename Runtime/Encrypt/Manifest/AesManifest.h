/*
 * Pairs the AES manifest encryption and decryption services under one key configuration, handed on
 * to the shared base.
 */
#pragma once
// The manifest services of the AES scheme.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/Config/AesConfig.h"
#include "Runtime/Encrypt/Manifest/AesManifestProcess.h"
#include "Runtime/Encrypt/Manifest/AesManifestRestore.h"
#include "Runtime/Encrypt/ManifestEncryptionConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

class AesManifest
    : public ManifestEncryptionConfig<Config::AesConfig, AesManifestProcess, AesManifestRestore> {
public:
    // BundleEncryptionConfig creates its manifest type from a single configuration pointer, so
    // this signature must stay compatible.
    explicit AesManifest(std::shared_ptr<Config::AesConfig> config)
        : ManifestEncryptionConfig(std::move(config)) {}
};

}  // namespace Kelvane::Core::Encrypt::Manifest
