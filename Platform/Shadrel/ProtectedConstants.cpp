#include "Platform/Shadrel/ProtectedConstants.h"

#include <openssl/sha.h>

#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Shadrel/EncryptorSlots.h"

namespace Kelvane::Shadrel::ProtectedConstants {

namespace {

using nlohmann::json;

constexpr std::string_view FormatName = "kelvane-protected-constants";
// Write stamps this number and Read accepts no other, so raising it makes files written earlier
// unreadable to the new code.
constexpr int FormatVersion = 1;

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 15]);
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An odd length or one non-hex character gives nullopt for the whole text; empty text gives an
// empty vector. For example "a7" becomes 10 << 4 | 7 = 167.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

// Builds messages such as "list.json: constant 0 ('MaxLives'): ...". Being noreturn, it can end a
// helper that must otherwise return a value.
[[noreturn]] void Malformed(std::string_view source, std::string_view where, std::string_view what) {
    throw InvalidOperationException(fmt::format("{}: {}: {}", source, where, what));
}

// Runs before the entry is known to be an object, so it accepts any JSON value and adds the name
// only if it is a string. The contains test must come first: operator[] on a const json is
// undefined for a missing key.
std::string Where(std::size_t index, const json& entry) {
    if (entry.is_object() && entry.contains("name") && entry["name"].is_string()) {
        return fmt::format("constant {} ('{}')", index, entry["name"].get<std::string>());
    }
    return fmt::format("constant {}", index);
}

std::string RequireString(const json& entry, const char* field, std::string_view source, std::string_view where) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_string()) {
        Malformed(source, where, fmt::format("\"{}\" must be a string", field));
    }
    return found->get<std::string>();
}

KeyScope ScopeOf(const json& entry, std::string_view source, std::string_view where) {
    const std::string scope = RequireString(entry, "scope", source, where);
    if (scope == "static") return KeyScope::Static;
    if (scope == "dynamic") return KeyScope::Dynamic;
    Malformed(source, where, fmt::format("scope '{}' is neither \"static\" nor \"dynamic\"", scope));
}

ValueKind KindOf(const json& entry, std::string_view source, std::string_view where) {
    const std::string type = RequireString(entry, "type", source, where);
    const auto kind = ValueKindNamed(type);
    if (!kind) Malformed(source, where, fmt::format("type '{}' is not int32, int64, float, double or string", type));
    return *kind;
}

template <typename T>
T IntegerOf(const json& value, std::string_view source, std::string_view where) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(number);
        } else {
            const auto number = value.get<std::int64_t>();
            if (number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max()) {
                return static_cast<T>(number);
            }
        }
    }
    Malformed(source, where,
              fmt::format("\"value\" must be an integer from {} to {}", std::numeric_limits<T>::min(),
                          std::numeric_limits<T>::max()));
}

ConstantValue ValueOf(const json& entry, ValueKind kind, std::string_view source, std::string_view where) {
    const auto found = entry.find("value");
    if (found == entry.end()) Malformed(source, where, "\"value\" is missing");
    const json& value = *found;
    switch (kind) {
        case ValueKind::Int32: return IntegerOf<std::int32_t>(value, source, where);
        case ValueKind::Int64: return IntegerOf<std::int64_t>(value, source, where);
        case ValueKind::Float:
        case ValueKind::Double:
            // Integers count as numbers here, so 3 is accepted for a float or double and
            // converted.
            if (!value.is_number()) Malformed(source, where, "\"value\" must be a number");
            if (kind == ValueKind::Float) return value.get<float>();
            return value.get<double>();
        case ValueKind::String:
            if (!value.is_string()) Malformed(source, where, "\"value\" must be a string");
            return value.get<std::string>();
    }
    Malformed(source, where, "unknown type");
}

json ParseJson(std::string_view text, std::string_view source) {
    try {
        return json::parse(text);
    } catch (const json::exception& error) {
        throw InvalidOperationException(fmt::format("{}: not valid JSON ({})", source, error.what()));
    }
}

// Names must differ because Find returns the first match and because the salt comes from the name:
// two values of one kind and name under one key would share a ChaCha20 nonce. The set's insert
// reports false when the name is already there.
void CheckUnique(std::set<std::string>& names, const std::string& name, std::string_view source,
                 std::string_view where) {
    if (name.empty()) Malformed(source, where, "\"name\" is empty");
    if (!names.insert(name).second) Malformed(source, where, fmt::format("the name '{}' is used twice", name));
}

}  // namespace

// Decrypt reads the salt from the record and does not call this, so a change here alters newly
// protected output but not how existing records decrypt.
std::uint64_t SaltOf(std::string_view name) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    std::uint64_t salt = 0;
    // Runs from the eighth byte down so that digest[0] ends up lowest: a digest starting 01 02 and
    // then six zero bytes gives 0x0201 = 513.
    for (int i = 7; i >= 0; --i) salt = salt << 8 | digest[i];
    return salt;
}

ProtectedConstant Protect(const PlainConstant& constant, const EncryptionMachine& machine) {
    ProtectedConstant result{
        constant.name, static_cast<ValueKind>(constant.value.index() + 1), constant.scope, SaltOf(constant.name), {}};
    const std::uint64_t salt = result.salt;
    result.bytes = std::visit(
        [&](const auto& value) -> std::vector<std::uint8_t> {
            using T = std::decay_t<decltype(value)>;
            auto bytes = [&] {
                if constexpr (std::is_same_v<T, std::int32_t>) return machine.EncryptInt32(value, salt);
                else if constexpr (std::is_same_v<T, std::int64_t>) return machine.EncryptInt64(value, salt);
                else if constexpr (std::is_same_v<T, float>) return machine.EncryptFloat(value, salt);
                else if constexpr (std::is_same_v<T, double>) return machine.EncryptDouble(value, salt);
                else return machine.EncryptString(value, salt);
            }();
            return {bytes.begin(), bytes.end()};
        },
        constant.value);
    return result;
}

ConstantValue Decrypt(const ProtectedConstant& constant, const EncryptionMachine& machine) {
    const auto& bytes = constant.bytes;
    switch (constant.kind) {
        case ValueKind::Int32: return machine.DecryptInt32(bytes, constant.salt);
        case ValueKind::Int64: return machine.DecryptInt64(bytes, constant.salt);
        case ValueKind::Float: return machine.DecryptFloat(bytes, constant.salt);
        case ValueKind::Double: return machine.DecryptDouble(bytes, constant.salt);
        case ValueKind::String: return machine.DecryptString(bytes, constant.salt);
    }
    throw InvalidOperationException(fmt::format("The constant '{}' has an unknown type.", constant.name));
}

ConstantValue Decrypt(const ProtectedConstant& constant) {
    // The shared_ptr from Require lives until the full expression ends, so the machine outlasts
    // the decryption even if another thread installs a replacement meanwhile.
    return Decrypt(constant, *EncryptorSlots::Require(constant.scope));
}

std::vector<PlainConstant> ParsePlainList(std::string_view text, std::string_view source) {
    const json document = ParseJson(text, source);
    if (!document.is_array()) Malformed(source, "the document", "must be a JSON list of constants");
    std::vector<PlainConstant> constants;
    std::set<std::string> names;
    for (std::size_t index = 0; index < document.size(); ++index) {
        const json& entry = document[index];
        const std::string where = Where(index, entry);
        if (!entry.is_object()) Malformed(source, where, "must be an object");
        PlainConstant constant;
        constant.name = RequireString(entry, "name", source, where);
        CheckUnique(names, constant.name, source, where);
        constant.scope = ScopeOf(entry, source, where);
        constant.value = ValueOf(entry, KindOf(entry, source, where), source, where);
        constants.push_back(std::move(constant));
    }
    return constants;
}

std::string Write(std::span<const ProtectedConstant> constants) {
    json list = json::array();
    for (const ProtectedConstant& constant : constants) {
        std::uint8_t salt[8];
        // Most significant byte first: the salt 513 is written as 0000000000000201. Read shifts
        // the bytes back in the same order.
        for (int i = 0; i < 8; ++i) salt[i] = static_cast<std::uint8_t>(constant.salt >> (56 - 8 * i));
        list.push_back({{"name", constant.name},
                        {"type", NameOf(constant.kind)},
                        {"scope", NameOf(constant.scope)},
                        {"salt", ToHex(salt)},
                        {"bytes", ToHex(constant.bytes)}});
    }
    // The default json object keeps its keys sorted, so the same records in the same order give
    // the same text.
    const json document = {{"format", FormatName}, {"version", FormatVersion}, {"constants", std::move(list)}};
    return document.dump(2) + "\n";
}

std::vector<ProtectedConstant> Read(std::string_view text, std::string_view source) {
    const json document = ParseJson(text, source);
    if (!document.is_object() || document.value("format", "") != FormatName) {
        Malformed(source, "the document",
                  fmt::format("is not a protected-constants file (\"format\": \"{}\")", FormatName));
    }
    if (document.value("version", 0) != FormatVersion) {
        Malformed(source, "the document", fmt::format("has a version other than {}", FormatVersion));
    }
    const auto list = document.find("constants");
    if (list == document.end() || !list->is_array()) Malformed(source, "the document", "\"constants\" must be a list");
    std::vector<ProtectedConstant> constants;
    std::set<std::string> names;
    for (std::size_t index = 0; index < list->size(); ++index) {
        const json& entry = (*list)[index];
        const std::string where = Where(index, entry);
        if (!entry.is_object()) Malformed(source, where, "must be an object");
        ProtectedConstant constant;
        constant.name = RequireString(entry, "name", source, where);
        CheckUnique(names, constant.name, source, where);
        constant.kind = KindOf(entry, source, where);
        constant.scope = ScopeOf(entry, source, where);
        const auto salt = FromHex(RequireString(entry, "salt", source, where));
        if (!salt || salt->size() != 8) Malformed(source, where, "\"salt\" must be 16 hex digits");
        for (const std::uint8_t byte : *salt) constant.salt = constant.salt << 8 | byte;
        auto bytes = FromHex(RequireString(entry, "bytes", source, where));
        if (!bytes) Malformed(source, where, "\"bytes\" must be hex digits");
        constant.bytes = std::move(*bytes);
        constants.push_back(std::move(constant));
    }
    return constants;
}

// Scans in order. The pointer leads into the caller's storage and dangles once that is freed or
// reallocated.
const ProtectedConstant* Find(std::span<const ProtectedConstant> constants, std::string_view name) noexcept {
    for (const ProtectedConstant& constant : constants) {
        if (constant.name == name) return &constant;
    }
    return nullptr;
}

}  // namespace Kelvane::Shadrel::ProtectedConstants
