/*
 * Builds the scheme objects from the Schemes list on the first call and answers later lookups from
 * the same map.
 */
#include "Runtime/Encrypt/EncryptionMapping.h"

#include "Runtime/Encrypt/Schemes.h"

namespace Kelvane::Core::Encrypt {

const std::map<EncryptionOption, std::shared_ptr<IBundleEncryptionConfig>>& EncryptionMapping::Mapping() {
    static const auto mapping = [] {
        std::map<EncryptionOption, std::shared_ptr<IBundleEncryptionConfig>> schemes;
        for (const auto& scheme : Schemes()) schemes.emplace(scheme.option, scheme.makeBundle());
        return schemes;
    }();
    return mapping;
}

std::shared_ptr<IBundleEncryptionConfig> EncryptionMapping::GetBundleConfig(EncryptionOption option) {
    const auto& mapping = Mapping();
    if (auto found = mapping.find(option); found != mapping.end()) return found->second;
    // The map is sorted by option value, so the fallback is the lowest one, whatever order Schemes
    // lists them in.
    return mapping.begin()->second;
}

}  // namespace Kelvane::Core::Encrypt
