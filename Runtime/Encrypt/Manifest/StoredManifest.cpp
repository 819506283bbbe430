#include "Runtime/Encrypt/Manifest/StoredManifest.h"

#include <algorithm>
#include <array>

namespace Kelvane::Core::Encrypt::Manifest {

namespace {

constexpr std::array<std::uint8_t, 4> Magic{'K', 'P', 'M', 'N'};
constexpr std::size_t MaxNonce = 32;

}  // namespace

std::vector<std::uint8_t> WithNonceHeader(std::span<const std::uint8_t> nonce, std::vector<std::uint8_t> encrypted) {
    std::vector<std::uint8_t> stored(Magic.begin(), Magic.end());
    stored.push_back(static_cast<std::uint8_t>(nonce.size()));
    stored.insert(stored.end(), nonce.begin(), nonce.end());
    stored.insert(stored.end(), encrypted.begin(), encrypted.end());
    return stored;
}

StoredParts SplitNonceHeader(std::vector<std::uint8_t> stored) {
    const bool framed = stored.size() > Magic.size() && std::equal(Magic.begin(), Magic.end(), stored.begin()) &&
                        stored[Magic.size()] >= 1 && stored[Magic.size()] <= MaxNonce &&
                        stored.size() >= Magic.size() + 1 + stored[Magic.size()];
    if (!framed) return {{}, std::move(stored)};
    const auto nonceEnd = stored.begin() + static_cast<std::ptrdiff_t>(Magic.size() + 1 + stored[Magic.size()]);
    StoredParts parts{{stored.begin() + static_cast<std::ptrdiff_t>(Magic.size() + 1), nonceEnd}, {}};
    stored.erase(stored.begin(), nonceEnd);
    parts.encrypted = std::move(stored);
    return parts;
}

}  // namespace Kelvane::Core::Encrypt::Manifest
