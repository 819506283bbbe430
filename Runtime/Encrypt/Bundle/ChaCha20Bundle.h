/*
 * Binds the ChaCha20 configuration, manifest and service types together through the
 * BundleEncryptionConfig template, so that the scheme can be used through that base; the overrides
 * supply the configuration object.
 */
#pragma once
// The ChaCha20 scheme: one key configuration for the bundles and the manifest.

#include <memory>

#include "Runtime/Encrypt/Bundle/ChaCha20DecryptionServices.h"
#include "Runtime/Encrypt/Bundle/ChaCha20EncryptionServices.h"
#include "Runtime/Encrypt/Bundle/ChaCha20WebDecryptionServices.h"
#include "Runtime/Encrypt/BundleEncryptionConfig.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"
#include "Runtime/Encrypt/Manifest/ChaCha20Manifest.h"

namespace Kelvane::Core::Encrypt::Bundle {

class ChaCha20Bundle
    : public BundleEncryptionConfig<Config::ChaCha20Config, Manifest::ChaCha20Manifest, Config::ChaCha20Config,
                                    ChaCha20EncryptionServices, ChaCha20DecryptionServices,
                                    ChaCha20WebDecryptionServices> {
public:
    // Both overrides return ChaCha20Config::Instance(), so a change to that configuration's key or
    // nonce concerns manifest and bundles alike.
    std::shared_ptr<Config::ChaCha20Config> ManifestConfig() override { return Config::ChaCha20Config::Instance(); }
    std::shared_ptr<Config::ChaCha20Config> BundleConfig() override { return Config::ChaCha20Config::Instance(); }
};

}  // namespace Kelvane::Core::Encrypt::Bundle
