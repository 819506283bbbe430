#include "Platform/Packages/Manifest/LocationTable.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "Platform/Packages/Manifest/PackageManifest.h"

namespace Kelvane::Packages {

namespace {

std::uint64_t HashOf(std::string_view location) { return std::hash<std::string_view>{}(location); }

std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

// At most half full, so a probe meets few slots.
LocationTable::LocationTable(std::span<const ManifestAsset> assets)
    : _slots(std::bit_ceil(std::max<std::size_t>(16, assets.size() * 2))), _mask(_slots.size() - 1) {
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const auto& location = assets[i].location;
        const auto hash = HashOf(location);
        const auto tag = TagOf(hash);
        for (auto at = static_cast<std::size_t>(hash) & _mask;; at = (at + 1) & _mask) {
            auto& slot = _slots[at];
            if (slot.position == 0) {
                slot = {tag, static_cast<std::uint32_t>(i + 1)};
                break;
            }
            if (slot.tag == tag && assets[slot.position - 1].location == location) {
                if (!_duplicate) _duplicate = i;
                break;
            }
        }
    }
}

std::optional<std::size_t> LocationTable::Find(std::span<const ManifestAsset> assets, std::string_view location) const {
    if (_slots.empty()) return std::nullopt;
    const auto hash = HashOf(location);
    const auto tag = TagOf(hash);
    for (auto at = static_cast<std::size_t>(hash) & _mask;; at = (at + 1) & _mask) {
        const auto& slot = _slots[at];
        if (slot.position == 0) return std::nullopt;
        if (slot.tag == tag && assets[slot.position - 1].location == location) return slot.position - 1;
    }
}

}  // namespace Kelvane::Packages
