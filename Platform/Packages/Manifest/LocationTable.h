#pragma once
// The assets of a manifest by location: an open-addressing table of positions, built in one pass over the assets
// (a package of 100,000 assets is indexed without an allocation per asset), which notes on the way the first
// location listed twice. A lookup probes from the location's hash and compares the few locations it meets.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Kelvane::Packages {

struct ManifestAsset;

class LocationTable {
public:
    LocationTable() = default;
    explicit LocationTable(std::span<const ManifestAsset> assets);

    // The position of the first asset at the location, among the assets the table was made of.
    std::optional<std::size_t> Find(std::span<const ManifestAsset> assets, std::string_view location) const;
    // The first asset, in their order, whose location an earlier asset has.
    std::optional<std::size_t> Duplicate() const noexcept { return _duplicate; }

private:
    struct Slot {
        std::uint32_t tag = 0;       // the hash's high half
        std::uint32_t position = 0;  // the asset's position + 1; 0: empty
    };
    std::vector<Slot> _slots;
    std::size_t _mask = 0;
    std::optional<std::size_t> _duplicate;
};

}  // namespace Kelvane::Packages
