#pragma once
// Bundle encryption under a cipher scheme: refused at run time (bundles are encrypted with kelvane-pack).

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/IEncryptionServices.h"
#include "Runtime/Encrypt/Config/KeyedService.h"

namespace Kelvane::Core::Encrypt::Bundle {

template <class TCipher>
class EncryptionServices final : public Packages::IEncryptionServices, Config::KeyedService<TCipher> {
public:
    using Config::KeyedService<TCipher>::KeyedService;

    // Raises NotSupportedException; the configuration is not needed.
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo&) const override {
        throw NotSupportedException(fmt::format("{} encryption is only supported in Zeltra Editor", TCipher::Label));
    }
};

using XorEncryptionServices = EncryptionServices<Ciphers::Xor>;
using AesEncryptionServices = EncryptionServices<Ciphers::Aes>;
using ChaCha20EncryptionServices = EncryptionServices<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Bundle
