#pragma once
// Builds a bundle: a ZIP archive of stored entries named by asset location, with the bundle's name as
// the archive comment. Entries keep the order they were added in and a fixed time stamp, so the same
// entries always give the same bytes (and the same checksum).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zeltra {

class AssetBundleWriter {
public:
    // Raises ArgumentException for a name longer than 65535 bytes.
    explicit AssetBundleWriter(std::string bundleName);

    // Raises ArgumentException (paramName "name") for an empty or repeated name, one that starts or ends
    // with '/', holds a backslash or an empty, "." or ".." segment.
    void Add(std::string name, std::vector<std::uint8_t> bytes);
    void AddText(std::string name, std::string_view text);

    // The archive's bytes. Raises InvalidOperationException when there are no entries.
    std::vector<std::uint8_t> ToBytes() const;
    // Writes the archive to `target` crash-safely (temporary file, sync, rename) and returns the checksum
    // of the file written (AssetBundleChecksum). Raises IOException when it cannot.
    std::uint32_t WriteTo(const std::filesystem::path& target) const;

private:
    std::string _bundleName;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> _entries;
};

}  // namespace Zeltra
