#include "Platform/Packages/PackageFileNames.h"

#include <algorithm>

namespace Kelvane::Packages::PackageFileNames {

namespace {
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsNameCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-';
}
}  // namespace

bool IsSafeName(std::string_view name) {
    // Neither slash is a name character, so a name cannot span folders; "." and ".." would pass
    // the character test and need their own refusal.
    return !name.empty() && name.size() <= 128 && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), IsNameCharacter);
}

bool IsBundleFileName(std::string_view name) {
    constexpr std::size_t hexDigits = 64;
    // The length, 64 + 7 = 71, is tested first, which keeps begin() + 64 inside the name.
    return name.size() == hexDigits + BundleExtension.size() && name.ends_with(BundleExtension) &&
           std::all_of(name.begin(), name.begin() + hexDigits, IsLowerHex);
}

std::string VersionFileName(std::string_view packageName) { return std::string(packageName) + ".version"; }

std::string ReleaseFileName(std::string_view packageName) { return std::string(packageName) + ".release"; }

// Only the end is trimmed: "1.2 \r\n" gives "1.2".
std::string VersionInText(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    return std::string(text);
}

std::string ManifestFileName(std::string_view packageName, std::string_view version) {
    return std::string(packageName) + "_" + std::string(version) + ".manifest";
}

std::string BundleFileName(std::string_view sha256Hex) { return std::string(sha256Hex) + std::string(BundleExtension); }

std::string ChunkIndexFileName(std::string_view bundleSha256Hex) {
    return std::string(bundleSha256Hex) + std::string(ChunkIndexExtension);
}

}  // namespace Kelvane::Packages::PackageFileNames
