#pragma once
// The three schemes with fixed keys, on the publisher's side and the run-time side, for the package benches.

#include <memory>
#include <string>

#include "Platform/Packages/IDecryptionServices.h"
#include "Platform/Packages/IManifestRestoreServices.h"
#include "Runtime/Encrypt/Bundle/DecryptionServices.h"
#include "Runtime/Encrypt/Manifest/ManifestRestore.h"
#include "Tools/Publish/PublisherScheme.h"

namespace PackagesBench {

using namespace Kelvane;

struct BenchScheme {
    std::shared_ptr<const Core::Encrypt::Publish::PublisherScheme> publisher;
    std::shared_ptr<const Packages::IDecryptionServices> decryption;
    std::shared_ptr<const Packages::IManifestRestoreServices> restore;  // XOR only
};

// "xor", "aes" or "chacha20", with fresh keys.
inline BenchScheme MakeBenchScheme(const std::string& name) {
    using namespace Core::Encrypt;
    const auto publisher = [&](const auto& config) {
        return std::make_shared<const Publish::PublisherScheme>(name,
                                                                FindScheme(name)->readKeys(config->ToJson(), "bench"));
    };
    if (name == "xor") {
        auto config = std::make_shared<Config::XorConfig>();
        config->RegenerateKey();
        return {publisher(config), std::make_shared<Bundle::XorDecryptionServices>(config),
                std::make_shared<Manifest::XorManifestRestore>(config)};
    }
    if (name == "aes") {
        auto config = std::make_shared<Config::AesConfig>();
        config->RegenerateKey();
        return {publisher(config), std::make_shared<Bundle::AesDecryptionServices>(config), nullptr};
    }
    auto config = std::make_shared<Config::ChaCha20Config>();
    config->RegenerateKey();
    return {publisher(config), std::make_shared<Bundle::ChaCha20DecryptionServices>(config), nullptr};
}

}  // namespace PackagesBench
