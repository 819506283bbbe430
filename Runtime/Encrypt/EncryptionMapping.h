#pragma once
// The registry of cipher schemes: one scheme object per option, created on first use and kept for the run.

#include <map>
#include <memory>

#include "Runtime/Encrypt/EncryptionOption.h"
#include "Runtime/Encrypt/IBundleEncryptionConfig.h"

namespace Kelvane::Core::Encrypt {

class EncryptionMapping {
public:
    EncryptionMapping() = delete;

    // Xor, Aes, ChaCha20, in this order.
    static const std::map<EncryptionOption, std::shared_ptr<IBundleEncryptionConfig>>& Mapping();

    // The scheme of the option; an option that names no scheme selects the first one, XOR. Never empty.
    static std::shared_ptr<IBundleEncryptionConfig> GetBundleConfig(EncryptionOption option);
};

}  // namespace Kelvane::Core::Encrypt
