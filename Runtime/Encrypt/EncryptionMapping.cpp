#include "Runtime/Encrypt/EncryptionMapping.h"

#include "Runtime/Encrypt/Bundle/AesBundle.h"
#include "Runtime/Encrypt/Bundle/ChaCha20Bundle.h"
#include "Runtime/Encrypt/Bundle/XorBundle.h"

namespace Kelvane::Core::Encrypt {

const std::map<EncryptionOption, std::shared_ptr<IBundleEncryptionConfig>>& EncryptionMapping::Mapping() {
    static const std::map<EncryptionOption, std::shared_ptr<IBundleEncryptionConfig>> mapping{
        {EncryptionOption::Xor, std::make_shared<Bundle::XorBundle>()},
        {EncryptionOption::Aes, std::make_shared<Bundle::AesBundle>()},
        {EncryptionOption::ChaCha20, std::make_shared<Bundle::ChaCha20Bundle>()},
    };
    return mapping;
}

std::shared_ptr<IBundleEncryptionConfig> EncryptionMapping::GetBundleConfig(EncryptionOption option) {
    const auto& mapping = Mapping();
    if (auto found = mapping.find(option); found != mapping.end()) return found->second;
    return mapping.begin()->second;
}

}  // namespace Kelvane::Core::Encrypt
