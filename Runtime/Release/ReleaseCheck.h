#pragma once
// What the launcher checks before it trusts a release record, and what it remembers once it does.
//
// In order: the bytes are a sound record (ReleaseRecordCodec::Decode); its signing key is one the launcher trusts
// (named by the configuration, or announced by a record it trusted) and was not revoked; the signature verifies;
// the record is of this package; its sequence is not lower than the newest one this device trusted (rollback);
// it has not expired (freeze). Each refusal has a reason of its own and a message that names what was wrong.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Runtime/Release/ReleaseKeys.h"
#include "Runtime/Release/ReleaseRecord.h"

namespace Kelvane::Core::Release {

enum class RefusalReason {
    // Not a record: truncated, oversized, a field out of its form.
    Malformed,
    UnknownKey,
    RevokedKey,
    BadSignature,
    WrongPackage,
    // A lower sequence than the newest trusted one.
    Rollback,
    // Past its expiry time.
    Expired,
    // The record's manifest is not the one served (another hash or size).
    ManifestMismatch,
};

class ReleaseRefusedException : public InvalidOperationException {
public:
    ReleaseRefusedException(RefusalReason reason, std::string message)
        : InvalidOperationException(std::move(message)), _reason(reason) {}
    const char* TypeName() const noexcept override { return "ReleaseRefusedException"; }
    RefusalReason Reason() const noexcept { return _reason; }

private:
    RefusalReason _reason;
};

// What a device remembers of the releases it trusted, per package.
struct TrustState {
    // The newest trusted sequence; 0 before the first.
    std::uint64_t sequence = 0;
    std::string version;
    // Keys announced by trusted records, trusted besides the configured ones.
    std::vector<TrustedKey> announcedKeys;
    // Ids of keys a trusted record revoked; refused even when configured.
    std::vector<std::string> revokedKeys;

    friend bool operator==(const TrustState&, const TrustState&) = default;
};

struct ReleaseCheckInput {
    std::span<const std::uint8_t> bytes;
    std::string packageName;
    std::vector<TrustedKey> configuredKeys;
    TrustState state;
    // Seconds since the Unix epoch.
    std::int64_t now = 0;
};

// The record, when every check passes; raises ReleaseRefusedException otherwise.
ReleaseRecord CheckRelease(const ReleaseCheckInput& input);

// The state after trusting `record`: its sequence and version, its announced key added, its revoked keys dropped
// and remembered.
TrustState Trusting(TrustState state, const ReleaseRecord& record);

// The sentence the player is shown for a refusal.
std::string PlayerSentence(RefusalReason reason);

}  // namespace Kelvane::Core::Release
