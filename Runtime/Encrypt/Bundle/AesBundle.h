/*
 * Binds the AES configuration, manifest and service types together through the
 * BundleEncryptionConfig template, leaving only the choice of configuration object to the two
 * overrides.
 */
#pragma once
// The AES scheme: one key configuration for the bundles and the manifest.

#include <memory>

#include "Runtime/Encrypt/Bundle/AesDecryptionServices.h"
#include "Runtime/Encrypt/Bundle/AesEncryptionServices.h"
#include "Runtime/Encrypt/Bundle/AesWebDecryptionServices.h"
#include "Runtime/Encrypt/BundleEncryptionConfig.h"
#include "Runtime/Encrypt/Config/AesConfig.h"
#include "Runtime/Encrypt/Manifest/AesManifest.h"

namespace Kelvane::Core::Encrypt::Bundle {

class AesBundle : public BundleEncryptionConfig<Config::AesConfig, Manifest::AesManifest, Config::AesConfig,
                                              AesEncryptionServices, AesDecryptionServices,
                                              AesWebDecryptionServices> {
public:
    // Both overrides return AesConfig::Instance(), so a change to that configuration's key or IV
    // concerns manifest and bundles alike.
    std::shared_ptr<Config::AesConfig> ManifestConfig() override { return Config::AesConfig::Instance(); }
    std::shared_ptr<Config::AesConfig> BundleConfig() override { return Config::AesConfig::Instance(); }
};

}  // namespace Kelvane::Core::Encrypt::Bundle
