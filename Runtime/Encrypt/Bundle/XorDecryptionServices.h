#pragma once
// Decryption of local bundle files under the XOR scheme. Regular and asynchronous loads read the bundle
// through an XorStream (never held whole in memory) that the package manager keeps open while the bundle is
// in use; the fallback and raw reads XOR the whole file in one buffer.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Packages/IDecryptionServices.h"
#include "Runtime/Encrypt/Config/XorConfig.h"

namespace Kelvane::Core::Encrypt::Bundle {

class XorDecryptionServices : public Packages::IDecryptionServices {
public:
    // Read buffer the engine uses for stream loads.
    static constexpr std::uint32_t ManagedReadBufferSize = 2048;

    explicit XorDecryptionServices(std::shared_ptr<Config::XorConfig> config) : _config(std::move(config)) {}

    Packages::BundleLoadResult LoadBundle(const Packages::BundleFileInfo& fileInfo) const override;
    Packages::BundleLoadResult LoadBundleAsync(const Packages::BundleFileInfo& fileInfo) const override;
    Packages::BundleLoadResult LoadBundleFallback(const Packages::BundleFileInfo& fileInfo) const override;
    std::vector<std::uint8_t> ReadBytes(const Packages::BundleFileInfo& fileInfo) const override;
    std::string ReadText(const Packages::BundleFileInfo& fileInfo) const override;

private:
    const std::shared_ptr<Config::XorConfig> _config;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
