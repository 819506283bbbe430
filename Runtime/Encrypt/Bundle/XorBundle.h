/*
 * Supplies the generic scheme base with the XOR types and the source of their key configuration.
 * The base asks that source when it first builds a service, then keeps the service.
 */
#pragma once
// The XOR scheme: one key configuration for the bundles and the manifest.

#include <memory>

#include "Runtime/Encrypt/Bundle/XorDecryptionServices.h"
#include "Runtime/Encrypt/Bundle/XorEncryptionServices.h"
#include "Runtime/Encrypt/Bundle/XorWebDecryptionServices.h"
#include "Runtime/Encrypt/BundleEncryptionConfig.h"
#include "Runtime/Encrypt/Config/XorConfig.h"
#include "Runtime/Encrypt/Manifest/XorManifest.h"

namespace Kelvane::Core::Encrypt::Bundle {

class XorBundle : public BundleEncryptionConfig<Config::XorConfig, Manifest::XorManifest, Config::XorConfig,
                                              XorEncryptionServices, XorDecryptionServices,
                                              XorWebDecryptionServices> {
public:
    // Both overrides return the same shared asset, so a changed key affects bundles and manifest
    // together.
    std::shared_ptr<Config::XorConfig> ManifestConfig() override { return Config::XorConfig::Instance(); }
    std::shared_ptr<Config::XorConfig> BundleConfig() override { return Config::XorConfig::Instance(); }
};

}  // namespace Kelvane::Core::Encrypt::Bundle
