/*
 * Pairs a refusing process service with a working restore service for XOR; the configuration
 * pointer is moved into the base, which hands the same object to both services.
 */
#pragma once
// The manifest services of the XOR scheme.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/Config/XorConfig.h"
#include "Runtime/Encrypt/Manifest/XorManifestProcess.h"
#include "Runtime/Encrypt/Manifest/XorManifestRestore.h"
#include "Runtime/Encrypt/ManifestEncryptionConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

class XorManifest
    : public ManifestEncryptionConfig<Config::XorConfig, XorManifestProcess, XorManifestRestore> {
public:
    explicit XorManifest(std::shared_ptr<Config::XorConfig> config)
        : ManifestEncryptionConfig(std::move(config)) {}
};

}  // namespace Kelvane::Core::Encrypt::Manifest
