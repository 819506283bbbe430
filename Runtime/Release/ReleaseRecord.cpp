#include "Runtime/Release/ReleaseRecord.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string_view>

#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Release/ReleaseKeys.h"

namespace Kelvane::Core::Release::ReleaseRecordCodec {

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw ReleaseRecordFormatException(message); }

bool IsLowerHex(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

template <class Integer>
std::optional<Integer> ParseDecimal(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The record's lines, read in order; each names the field it expects.
class Lines {
public:
    explicit Lines(std::string_view text) : _rest(text) {}

    bool AtEnd() const noexcept { return _rest.empty(); }
    bool Next(std::string_view name) const { return _rest.starts_with(std::string(name) + " "); }

    std::string_view Take(std::string_view name) {
        if (_rest.empty()) Refuse(fmt::format("it is truncated: the field '{}' is missing", name));
        const auto end = _rest.find('\n');
        if (end == std::string_view::npos) Refuse(fmt::format("it is truncated: the line of '{}' does not end", name));
        const auto line = _rest.substr(0, end);
        _rest.remove_prefix(end + 1);
        ++_number;
        if (!line.starts_with(std::string(name) + " "))
            Refuse(fmt::format("line {} is not the field '{}': {}", _number, name, Zeltra::BoundedJson::Excerpt(line)));
        return line.substr(name.size() + 1);
    }

private:
    std::string_view _rest;
    int _number = 0;
};

[[noreturn]] void RefuseValue(std::string_view field, std::string_view value, std::string_view form) {
    Refuse(fmt::format("the field '{}' is {}, not {}", field, Zeltra::BoundedJson::Excerpt(value), form));
}

std::string SafeName(Lines& lines, std::string_view field) {
    const auto value = lines.Take(field);
    if (!Packages::PackageFileNames::IsSafeName(std::string(value)))
        RefuseValue(field, value, "letters, digits, '.', '_' and '-'");
    return std::string(value);
}

std::string KeyIdField(std::string_view field, std::string_view value) {
    if (!IsLowerHex(value, KeyIdLength)) RefuseValue(field, value, "a key id (16 lowercase hex digits)");
    return std::string(value);
}

std::vector<std::uint8_t> Base64Field(std::string_view field, std::string_view value, std::size_t size,
                                      std::string_view form) {
    try {
        auto bytes = CodeSignature::DecodeBase64(value);
        if (bytes.size() == size) return bytes;
    } catch (const CryptographicException&) {
    }
    RefuseValue(field, value, form);
}

AnnouncedKey AnnouncedKeyField(std::string_view value) {
    const auto space = value.find(' ');
    if (space == std::string_view::npos) RefuseValue("announce-key", value, "a key id and a base64 public key");
    AnnouncedKey key{KeyIdField("announce-key", value.substr(0, space)), std::string(value.substr(space + 1))};
    Base64Field("announce-key", key.publicKeyBase64, CodeSignature::PublicKeySize, "a base64 Ed25519 public key");
    if (KeyIdOf(key.publicKeyBase64) != key.keyId)
        Refuse(fmt::format("the announced key's id {} is not the id of its public key ({})", key.keyId,
                           KeyIdOf(key.publicKeyBase64)));
    return key;
}

}  // namespace

std::string FormatTime(std::int64_t secondsSinceEpoch) {
    const std::time_t time = secondsSinceEpoch;
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<std::int64_t> ParseTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(14, 2);
    parts.tm_sec = number(17, 2);
    if (parts.tm_year < 70 || parts.tm_mon < 0 || parts.tm_mday < 1 || parts.tm_hour < 0 || parts.tm_min < 0 ||
        parts.tm_sec < 0)
        return std::nullopt;
    const std::int64_t seconds = ::timegm(&parts);
    // timegm normalises out-of-range fields (31 February); the canonical text must come back.
    if (FormatTime(seconds) != text) return std::nullopt;
    return seconds;
}

std::string SignedText(const ReleaseRecord& record) {
    std::string text = fmt::format(
        "kelvane-release {}\npackage {}\nversion {}\nsequence {}\nmanifest-sha256 {}\nmanifest-size {}\nexpires "
        "{}\nkey {}\n",
        FormatVersion, record.packageName, record.version, record.sequence, record.manifestSha256, record.manifestSize,
        FormatTime(record.expires), record.keyId);
    if (record.announcedKey)
        text += fmt::format("announce-key {} {}\n", record.announcedKey->keyId, record.announcedKey->publicKeyBase64);
    for (const auto& revoked : record.revokedKeys) text += fmt::format("revoke-key {}\n", revoked);
    return text;
}

std::string Encode(const ReleaseRecord& record) {
    return SignedText(record) + "signature " + CodeSignature::EncodeBase64(record.signature) + "\n";
}

ReleaseRecord Decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MaxSize)
        Refuse(fmt::format("it is {} bytes, larger than a release record can be ({} bytes)", bytes.size(), MaxSize));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Lines lines(text);
    if (lines.AtEnd()) Refuse("it is empty");
    const auto format = lines.Take("kelvane-release");
    if (format != std::to_string(FormatVersion))
        Refuse(fmt::format("it is of format {}; this launcher reads format {} (a newer launcher is needed)",
                           Zeltra::BoundedJson::Excerpt(format), FormatVersion));
    ReleaseRecord record;
    record.packageName = SafeName(lines, "package");
    record.version = SafeName(lines, "version");
    const auto sequence = lines.Take("sequence");
    const auto parsedSequence = ParseDecimal<std::uint64_t>(sequence);
    if (!parsedSequence || *parsedSequence == 0) RefuseValue("sequence", sequence, "a whole number from 1");
    record.sequence = *parsedSequence;
    const auto sha = lines.Take("manifest-sha256");
    if (!IsLowerHex(sha, 64)) RefuseValue("manifest-sha256", sha, "64 lowercase hex digits");
    record.manifestSha256 = std::string(sha);
    const auto size = lines.Take("manifest-size");
    const auto parsedSize = ParseDecimal<std::int64_t>(size);
    if (!parsedSize) RefuseValue("manifest-size", size, "a byte count");
    record.manifestSize = *parsedSize;
    const auto expires = lines.Take("expires");
    const auto parsedExpires = ParseTime(expires);
    if (!parsedExpires) RefuseValue("expires", expires, "a UTC time like 2027-01-13T23:00:00Z");
    record.expires = *parsedExpires;
    record.keyId = KeyIdField("key", lines.Take("key"));
    if (lines.Next("announce-key")) record.announcedKey = AnnouncedKeyField(lines.Take("announce-key"));
    while (lines.Next("revoke-key")) record.revokedKeys.push_back(KeyIdField("revoke-key", lines.Take("revoke-key")));
    const auto signature = lines.Take("signature");
    record.signature =
        Base64Field("signature", signature, CodeSignature::SignatureSize, "a base64 Ed25519 signature (64 bytes)");
    if (!lines.AtEnd()) Refuse("bytes follow the signature line");
    if (Encode(record) != text) Refuse("it is not in the canonical form (spacing or digits differ)");
    return record;
}

}  // namespace Kelvane::Core::Release::ReleaseRecordCodec
