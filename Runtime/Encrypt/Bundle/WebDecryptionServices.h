#pragma once
// Decryption of downloaded bundles under a cipher scheme: the downloaded bytes are decrypted (in their own
// buffer where the cipher allows) and the bundle is loaded from memory.

#include <utility>

#include "Platform/Packages/IWebDecryptionServices.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Runtime/Encrypt/Config/KeyedService.h"

namespace Kelvane::Core::Encrypt::Bundle {

template <class TCipher>
class WebDecryptionServices final : public Packages::IWebDecryptionServices, Config::KeyedService<TCipher> {
public:
    using Config::KeyedService<TCipher>::KeyedService;

    Packages::WebBundleLoadResult LoadWebBundle(Packages::WebBundleFileInfo fileInfo) const override {
        const auto& keys = this->Keys();
        auto plain = TCipher::Decrypt(std::move(fileInfo.fileData), keys.key, TCipher::WithNonce(keys, fileInfo.nonce));
        return {.bundle = Zeltra::AssetBundle::LoadFromMemory(std::move(plain))};
    }
};

using XorWebDecryptionServices = WebDecryptionServices<Ciphers::Xor>;
using AesWebDecryptionServices = WebDecryptionServices<Ciphers::Aes>;
using ChaCha20WebDecryptionServices = WebDecryptionServices<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Bundle
