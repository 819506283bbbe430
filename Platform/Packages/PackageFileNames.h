#pragma once
// The names of a package's files, the same in the server tree, the cache and the built-in copy:
//   <package>.version             the current version (text)
//   <package>_<version>.manifest  the stored manifest of a version
//   <sha-256 hex>.bundle          a bundle, named by the SHA-256 of its stored bytes
//   <sha-256 hex>.chunks          the chunk index of a chunked bundle, named after the bundle
// Names that reach a path are checked here first, so nothing from outside makes a path leave a root.

#include <string>
#include <string_view>

namespace Kelvane::Packages::PackageFileNames {

inline constexpr std::string_view BundleExtension = ".bundle";
inline constexpr std::string_view ChunkIndexExtension = ".chunks";

// Letters, digits, '.', '_' and '-', at most 128 characters, not "." or "..".
bool IsSafeName(std::string_view name);
// 64 lowercase hex digits followed by ".bundle".
bool IsBundleFileName(std::string_view name);

std::string VersionFileName(std::string_view packageName);
// The signed release record beside the version file: "<package>.release".
std::string ReleaseFileName(std::string_view packageName);
// The version a version file's text names: the text without trailing line breaks and spaces.
std::string VersionInText(std::string_view text);
std::string ManifestFileName(std::string_view packageName, std::string_view version);
std::string BundleFileName(std::string_view sha256Hex);
// The chunk index of the bundle whose stored bytes have this SHA-256.
std::string ChunkIndexFileName(std::string_view bundleSha256Hex);

}  // namespace Kelvane::Packages::PackageFileNames
