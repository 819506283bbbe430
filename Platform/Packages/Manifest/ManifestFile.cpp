/*
 * Joins the codec with the optional process and restore services. Store validates, encodes and
 * processes; Restore goes the other way, then compares the result with what the caller asked for,
 * wording its failures through one refusal message.
 */
#include "Platform/Packages/Manifest/ManifestFile.h"

#include <fmt/format.h>

#include "Platform/Packages/Manifest/ManifestCodec.h"

namespace Kelvane::Packages::ManifestFile {

std::vector<std::uint8_t> Store(const PackageManifest& manifest, const IManifestProcessServices* process) {
    // Stops a broken manifest before it is stored, since Decode would refuse it on every read.
    ManifestCodec::Validate(manifest);
    auto plain = ManifestCodec::Encode(manifest);
    return process != nullptr ? process->Process(std::move(plain)) : plain;
}

PackageManifest Restore(std::vector<std::uint8_t> stored, const IManifestRestoreServices* restore,
                        std::string_view packageName, std::string_view fileName, std::string_view version) {
    const auto refused = [&](const std::string& cause) {
        return ManifestFormatException(
            fmt::format("Package '{}': the manifest '{}' is refused: {}.", packageName, fileName, cause));
    };
    std::vector<std::uint8_t> plain;
    try {
        plain = restore != nullptr ? restore->Restore(std::move(stored)) : std::move(stored);
    } catch (const std::exception& error) {
        throw refused(fmt::format("it could not be restored with the package's key ({}); it was made with another "
                                  "key or is damaged",
                                  MessageOf(error)));
    }
    PackageManifest manifest;
    // A wrong key that raises no error above ends here, as the restored bytes do not start with
    // the magic.
    try {
        manifest = ManifestCodec::Decode(plain);
    } catch (const ManifestFormatException& error) {
        throw refused(error.Message());
    }
    if (manifest.packageName != packageName)
        throw refused(fmt::format("it belongs to the package '{}'", manifest.packageName));
    // An empty version accepts whichever version the file holds.
    if (!version.empty() && manifest.packageVersion != version)
        throw refused(fmt::format("it holds version '{}' instead of '{}'", manifest.packageVersion, version));
    return manifest;
}

}  // namespace Kelvane::Packages::ManifestFile
