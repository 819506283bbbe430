#include "Runtime/Release/ReleaseCheck.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "Runtime/CodeSignature.h"

namespace Kelvane::Core::Release {

namespace {

[[noreturn]] void Refuse(RefusalReason reason, const std::string& packageName, const std::string& cause) {
    throw ReleaseRefusedException(
        reason, fmt::format("Package '{}': the server's release record is refused: {}.", packageName, cause));
}

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const TrustedKey* FindKey(const ReleaseCheckInput& input, const std::string& id) {
    for (const auto* keys : {&input.configuredKeys, &input.state.announcedKeys}) {
        const auto found =
            std::find_if(keys->begin(), keys->end(), [&](const TrustedKey& key) { return key.keyId == id; });
        if (found != keys->end()) return &*found;
    }
    return nullptr;
}

std::string KnownIds(const ReleaseCheckInput& input) {
    std::vector<std::string> ids;
    for (const auto& key : input.configuredKeys) ids.push_back(key.keyId);
    for (const auto& key : input.state.announcedKeys) ids.push_back(key.keyId);
    return fmt::format("{}", fmt::join(ids, ", "));
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

ReleaseRecord CheckRelease(const ReleaseCheckInput& input) {
    ReleaseRecord record;
    try {
        record = ReleaseRecordCodec::Decode(input.bytes);
    } catch (const ReleaseRecordFormatException& e) {
        Refuse(RefusalReason::Malformed, input.packageName, "it is not a sound release record: " + e.Message());
    }
    if (Contains(input.state.revokedKeys, record.keyId))
        Refuse(RefusalReason::RevokedKey, input.packageName,
               fmt::format("it is signed by key {}, which a later release revoked", record.keyId));
    const TrustedKey* key = FindKey(input, record.keyId);
    if (key == nullptr)
        Refuse(RefusalReason::UnknownKey, input.packageName,
               fmt::format("it is signed by key {}, which this launcher does not trust (it trusts {})", record.keyId,
                           KnownIds(input)));
    try {
        CodeSignature::Verify(BytesOf(ReleaseRecordCodec::SignedText(record)), record.signature, key->publicKeyBase64);
    } catch (const CryptographicException&) {
        Refuse(RefusalReason::BadSignature, input.packageName,
               fmt::format("its signature does not verify against key {}: the record was altered, or not made "
                           "with that key",
                           record.keyId));
    }
    if (record.packageName != input.packageName)
        Refuse(RefusalReason::WrongPackage, input.packageName,
               fmt::format("it is the release of package '{}'", record.packageName));
    if (record.sequence < input.state.sequence)
        Refuse(RefusalReason::Rollback, input.packageName,
               fmt::format("its sequence {} (version {}) is lower than {} (version {}), the newest this device has "
                           "trusted: an older release is being served as the current one",
                           record.sequence, record.version, input.state.sequence, input.state.version));
    if (record.expires <= input.now)
        Refuse(RefusalReason::Expired, input.packageName,
               fmt::format("it expired at {} (version {}, sequence {}): the update server's release is out of date",
                           ReleaseRecordCodec::FormatTime(record.expires), record.version, record.sequence));
    return record;
}

TrustState Trusting(TrustState state, const ReleaseRecord& record) {
    state.sequence = record.sequence;
    state.version = record.version;
    if (record.announcedKey) {
        const auto& announced = *record.announcedKey;
        const bool known = std::any_of(state.announcedKeys.begin(), state.announcedKeys.end(),
                                       [&](const TrustedKey& key) { return key.keyId == announced.keyId; });
        if (!known) state.announcedKeys.push_back({announced.keyId, announced.publicKeyBase64});
    }
    for (const auto& revoked : record.revokedKeys) {
        std::erase_if(state.announcedKeys, [&](const TrustedKey& key) { return key.keyId == revoked; });
        if (!Contains(state.revokedKeys, revoked)) state.revokedKeys.push_back(revoked);
    }
    return state;
}

std::string PlayerSentence(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::Expired:
            return "The update server's release is out of date, so the game starts from the version on this device.";
        case RefusalReason::Rollback:
            return "The update server offers an older release than this device has, so the game starts from the "
                   "version on this device.";
        default:
            return "The update server's release could not be verified, so the game starts from the version on "
                   "this device.";
    }
}

}  // namespace Kelvane::Core::Release
