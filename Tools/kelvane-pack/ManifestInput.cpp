#include "ManifestInput.h"

#include <fmt/format.h>

#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Manifest/ManifestCodec.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Manifest/StoredManifest.h"
#include "SchemeCipher.h"

namespace Kelvane::Pack {

Packages::PackageManifest ReadManifestFile(const std::filesystem::path& file, const std::string& scheme,
                                           const std::string& config) {
    if (scheme.empty() != config.empty())
        throw CommandError("--scheme and --config go together: give both, or neither for a plain manifest");
    const auto name = file.string();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = Zeltra::ReadAll(file);
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot read the manifest file: {}", e.Message()));
    }
    if (!scheme.empty()) {
        try {
            auto parts = Core::Encrypt::Manifest::SplitNonceHeader(std::move(bytes));
            bytes = SchemeCipher::Load(scheme, config).Cipher().decryptWith(std::move(parts.encrypted), parts.nonce);
        } catch (const Exception& e) {
            throw CommandError(fmt::format("'{}' could not be decrypted: {}", name, e.Message()));
        }
    }
    try {
        return Packages::ManifestCodec::Decode(bytes);
    } catch (const Packages::ManifestFormatException& e) {
        throw CommandError(fmt::format("'{}' is not a readable manifest: {}", name, e.Message()));
    }
}

}  // namespace Kelvane::Pack
