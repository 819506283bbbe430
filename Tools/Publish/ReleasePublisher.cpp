#include "Tools/Publish/ReleasePublisher.h"

#include <fmt/format.h>

#include <chrono>

#include "Platform/Net/Sha256.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Release/ReleaseKeys.h"
#include "Tools/Publish/PackageBuilder.h"

namespace Kelvane::Packages::ReleasePublisher {

namespace {

namespace Release = Core::Release;

std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::int64_t Now(const ReleaseSigning& signing) {
    if (signing.now) return *signing.now;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<std::uint64_t> PublishedSequence(const std::filesystem::path& packageDirectory,
                                               const std::string& packageName) {
    const auto path = packageDirectory / PackageFileNames::ReleaseFileName(packageName);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    try {
        return Release::ReleaseRecordCodec::Decode(Zeltra::ReadAll(path)).sequence;
    } catch (const Exception& e) {
        throw PackageBuildException(fmt::format("the published release record '{}' is not readable ({}); the next "
                                                "sequence is unknown: give it with --sequence",
                                                path.string(), e.Message()));
    }
}

Release::ReleaseRecord Sign(const std::filesystem::path& packageDirectory, const std::string& packageName,
                            const std::string& version, std::span<const std::uint8_t> manifestFile,
                            const ReleaseSigning& signing) {
    Release::ReleaseRecord record;
    record.packageName = packageName;
    record.version = version;
    const auto published = PublishedSequence(packageDirectory, packageName);
    record.sequence = signing.sequence ? *signing.sequence : published.value_or(0) + 1;
    if (record.sequence == 0 || (published && record.sequence <= *published))
        throw PackageBuildException(fmt::format("the release sequence {} is not above {}, the one published: "
                                                "launchers that trusted it would refuse this release as a rollback",
                                                record.sequence, published.value_or(0)));
    record.manifestSha256 = Net::Sha256::Hex(manifestFile);
    record.manifestSize = static_cast<std::int64_t>(manifestFile.size());
    if (signing.lifetimeSeconds <= 0)
        throw PackageBuildException("the release record's lifetime must be positive (--expires-in DAYS)");
    record.expires = Now(signing) + signing.lifetimeSeconds;
    try {
        record.keyId = Release::KeyIdOf(Core::CodeSignature::PublicKeyOf(signing.privateKeyPem));
        if (signing.announcePublicKey)
            record.announcedKey =
                Release::AnnouncedKey{Release::KeyIdOf(*signing.announcePublicKey), *signing.announcePublicKey};
        record.revokedKeys = signing.revokeKeyIds;
        record.signature =
            Core::CodeSignature::Sign(BytesOf(Release::ReleaseRecordCodec::SignedText(record)), signing.privateKeyPem);
        // What the launcher reads back: a revoked id of another form, say, is refused here rather than there.
        Release::ReleaseRecordCodec::Decode(BytesOf(Release::ReleaseRecordCodec::Encode(record)));
    } catch (const Exception& e) {
        throw PackageBuildException(fmt::format("cannot sign the release record: {}", e.Message()));
    }
    return record;
}

void Write(const std::filesystem::path& packageDirectory, const Release::ReleaseRecord& record) {
    Zeltra::AtomicFile::Write(packageDirectory / PackageFileNames::ReleaseFileName(record.packageName),
                              Release::ReleaseRecordCodec::Encode(record));
}

}  // namespace Kelvane::Packages::ReleasePublisher
