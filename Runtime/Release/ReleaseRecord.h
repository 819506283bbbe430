#pragma once
// The signed release record kelvane-pack publishes beside a package's version file ("<package>.release"): which
// version is current, how the launcher recognises its manifest, how long the statement holds, and the key that
// signed it. The launcher trusts a version only through a record that verifies (Release/ReleaseCheck.h).
//
// The file is UTF-8 text, one field a line, in exactly this order, each line "<name> <value>\n":
//   kelvane-release 1
//   package <package name>
//   version <version>
//   sequence <decimal, 1 or more; grows with every release of the package>
//   manifest-sha256 <lowercase hex SHA-256 of the stored manifest file>
//   manifest-size <decimal byte count of the stored manifest file>
//   expires <UTC time, YYYY-MM-DDTHH:MM:SSZ>
//   key <key id of the signing key>
//   announce-key <key id> <base64 public key>      (optional: the key that signs later releases)
//   revoke-key <key id>                            (zero or more: keys no longer to be trusted)
//   signature <base64 Ed25519 signature of every byte before this line>
// Nothing else is accepted (no other field, order, spacing or line ending; no trailing bytes), so the signed bytes
// are the canonical encoding: Decode(bytes) re-encoded gives the same bytes, and anything else is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Release {

// Bytes that are not a sound release record; the message says what is wrong.
class ReleaseRecordFormatException : public InvalidOperationException {
public:
    using InvalidOperationException::InvalidOperationException;
    const char* TypeName() const noexcept override { return "ReleaseRecordFormatException"; }
};

struct AnnouncedKey {
    std::string keyId;
    std::string publicKeyBase64;

    friend bool operator==(const AnnouncedKey&, const AnnouncedKey&) = default;
};

struct ReleaseRecord {
    std::string packageName;
    std::string version;
    std::uint64_t sequence = 0;
    std::string manifestSha256;
    std::int64_t manifestSize = 0;
    // Seconds since the Unix epoch (UTC).
    std::int64_t expires = 0;
    std::string keyId;
    std::optional<AnnouncedKey> announcedKey;
    std::vector<std::string> revokedKeys;
    std::vector<std::uint8_t> signature;

    friend bool operator==(const ReleaseRecord&, const ReleaseRecord&) = default;
};

namespace ReleaseRecordCodec {

inline constexpr int FormatVersion = 1;
// A record is a few hundred bytes; anything longer is refused unread.
inline constexpr std::size_t MaxSize = 4096;

// The bytes the signature covers: every line before "signature".
std::string SignedText(const ReleaseRecord& record);
// SignedText plus the signature line.
std::string Encode(const ReleaseRecord& record);
// Raises ReleaseRecordFormatException: larger than MaxSize, truncated (a field or the signature missing), a line
// that is not the field expected there, a value out of its form, trailing bytes.
ReleaseRecord Decode(std::span<const std::uint8_t> bytes);

// "2027-01-13T23:00:00Z" for seconds since the epoch, and back (nothing for another form).
std::string FormatTime(std::int64_t secondsSinceEpoch);
std::optional<std::int64_t> ParseTime(std::string_view text);

}  // namespace ReleaseRecordCodec

}  // namespace Kelvane::Core::Release
