#include "Runtime/Release/ReleaseKeys.h"

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/Sha256.h"
#include "Runtime/CodeSignature.h"

namespace Kelvane::Core::Release {

std::string KeyIdOf(std::string_view publicKeyBase64) {
    const auto raw = CodeSignature::DecodeBase64(publicKeyBase64);
    if (raw.size() != CodeSignature::PublicKeySize)
        throw CryptographicException(fmt::format("A release public key is {} bytes of base64, not {} (an Ed25519 key).",
                                                 raw.size(), CodeSignature::PublicKeySize));
    return Net::Sha256::Hex(raw).substr(0, KeyIdLength);
}

std::vector<TrustedKey> ParseTrustedKeys(std::string_view setting) {
    std::vector<TrustedKey> keys;
    std::size_t at = 0;
    while (at < setting.size()) {
        const auto end = std::min(setting.find_first_of(", \t\n", at), setting.size());
        const auto text = setting.substr(at, end - at);
        at = end + 1;
        if (text.empty()) continue;
        try {
            keys.push_back({KeyIdOf(text), std::string(text)});
        } catch (const CryptographicException& e) {
            throw ArgumentException(
                fmt::format("The release public key '{}' is not usable: {} Make one with `kelvane-pack "
                            "signing-keygen --release`",
                            text.substr(0, 60), e.Message()),
                "releasePublicKeys");
        }
    }
    return keys;
}

}  // namespace Kelvane::Core::Release
