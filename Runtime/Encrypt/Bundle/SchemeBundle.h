#pragma once
// A cipher scheme as the launcher uses it: one key configuration for the bundles and the manifest, and the
// services built from it. With the classes of each scheme by name (the templates' instances for its cipher).

#include <memory>

#include "Runtime/Encrypt/Bundle/DecryptionServices.h"
#include "Runtime/Encrypt/Bundle/EncryptionServices.h"
#include "Runtime/Encrypt/Bundle/WebDecryptionServices.h"
#include "Runtime/Encrypt/BundleEncryptionConfig.h"
#include "Runtime/Encrypt/Config/KeyConfig.h"
#include "Runtime/Encrypt/Manifest/ManifestServices.h"

namespace Kelvane::Core::Encrypt::Bundle {

template <class TCipher>
class SchemeBundle final
    : public BundleEncryptionConfig<Config::KeyConfig<TCipher>, Manifest::ManifestServices<TCipher>,
                                    Config::KeyConfig<TCipher>, EncryptionServices<TCipher>,
                                    DecryptionServices<TCipher>, WebDecryptionServices<TCipher>> {
    using Keys = Config::KeyConfig<TCipher>;

public:
    std::shared_ptr<Keys> ManifestConfig() override { return Keys::Instance(); }
    std::shared_ptr<Keys> BundleConfig() override { return Keys::Instance(); }
};

using XorBundle = SchemeBundle<Ciphers::Xor>;
using AesBundle = SchemeBundle<Ciphers::Aes>;
using ChaCha20Bundle = SchemeBundle<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Bundle
