#pragma once
// The signed release record of a version just built, written beside its version file (Runtime/Release/
// ReleaseRecord.h): the publisher's side of the verified update channel. The package builder calls it once, after
// the manifest and before the version file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Runtime/Release/ReleaseRecord.h"

namespace Kelvane::Packages {

struct ReleaseSigning {
    // The release key (Ed25519, PKCS#8 PEM, from `kelvane-pack signing-keygen --release`).
    std::string privateKeyPem;
    // Nothing: one more than the sequence of the release record already in the package folder (1 for the first).
    std::optional<std::uint64_t> sequence;
    // From now until the record expires; the launcher refuses it as stale after that.
    std::int64_t lifetimeSeconds = std::int64_t{14} * 24 * 60 * 60;
    // A key announced to sign later releases (base64 public key), and keys revoked (their ids).
    std::optional<std::string> announcePublicKey;
    std::vector<std::string> revokeKeyIds;
    // Seconds since the epoch the lifetime counts from; nothing: the clock's.
    std::optional<std::int64_t> now;
};

namespace ReleasePublisher {

// The sequence of the record in the package folder; nothing when there is none. Raises PackageBuildException for
// one that is damaged (the next sequence could not be known).
std::optional<std::uint64_t> PublishedSequence(const std::filesystem::path& packageDirectory,
                                               const std::string& packageName);

// The signed record of `version` whose stored manifest file is `manifestFile`. Raises PackageBuildException for a
// key that is not an Ed25519 private key, or a sequence not above the one published.
Core::Release::ReleaseRecord Sign(const std::filesystem::path& packageDirectory, const std::string& packageName,
                                  const std::string& version, std::span<const std::uint8_t> manifestFile,
                                  const ReleaseSigning& signing);

// Writes the record as "<package>.release" in the folder (atomically).
void Write(const std::filesystem::path& packageDirectory, const Core::Release::ReleaseRecord& record);

}  // namespace ReleasePublisher

}  // namespace Kelvane::Packages
