#include "App/BootSettings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <functional>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/Release/ReleaseKeys.h"

namespace Kelvane::App {

namespace {

using Core::Bootstrap;
using Core::Encrypt::EncryptionOption;
using Core::Update::TargetPlatform;
using nlohmann::json;

// Takes the strings as well as JSON booleans because SetText delivers everything as a string. The
// match is exact: "True" and the JSON number 1 are both refused.
bool ToBool(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
    }
    throw ArgumentException("expected true or false", "value");
}

// Whole seconds, not negative: a JSON integer, or digits on the command line.
int ToSeconds(const json& value) {
    std::optional<std::int64_t> seconds;
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
        seconds = value.get<std::int64_t>();
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        std::int64_t parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) seconds = parsed;
    }
    if (!seconds || *seconds < 0 || *seconds > 86400)
        throw ArgumentException("expected whole seconds from 0 to 86400", "value");
    return static_cast<int>(*seconds);
}

// Does no conversion: a JSON number such as 5 is refused rather than turned into "5".
std::string ToString(const json& value) {
    if (!value.is_string()) throw ArgumentException("expected a string", "value");
    return value.get<std::string>();
}

// A whole number in [0, 2^31), from a JSON integer or the command line's text.
int ToCount(const json& value) {
    std::optional<std::int64_t> number;
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
        number = value.get<std::int64_t>();
    }
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        std::int64_t parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error == std::errc{} && end == text.data() + text.size() && !text.empty()) number = parsed;
    }
    if (!number || *number < 0 || *number > INT32_MAX)
        throw ArgumentException("expected a whole number from 0", "value");
    return static_cast<int>(*number);
}

// An enumeration from a name or a number (a JSON integer, or text on the command line), range-checked.
template <typename Enum>
Enum ToEnum(const json& value, std::optional<Enum> (*parse)(std::string_view),
            std::optional<Enum> (*fromNumber)(std::int64_t), std::string (*allowed)()) {
    // Stays empty for a value that is neither a string nor an integer, such as 1.5, true or null,
    // so these end in the same error as an unknown name.
    std::optional<Enum> parsed;
    if (value.is_string()) parsed = parse(value.get<std::string>());
    if (value.is_number_integer()) {
        // An unsigned JSON integer beyond the signed range is out of range as well.
        parsed = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                     ? std::nullopt
                     : fromNumber(value.get<std::int64_t>());
    }
    if (!parsed) throw ArgumentException("expected " + allowed(), "value");
    return *parsed;
}

TargetPlatform ToTargetPlatform(const json& value) {
    return ToEnum(value, Core::Update::ParseTargetPlatform, Core::Update::TargetPlatformFromNumber,
                  Core::Update::TargetPlatformValues);
}

EncryptionOption ToEncryptionOption(const json& value) {
    return ToEnum(value, Core::Encrypt::ParseEncryptionOption, Core::Encrypt::EncryptionOptionFromNumber,
                  Core::Encrypt::EncryptionOptionValues);
}

// Checked at once, so a key that is not one fails when the configuration is read.
std::string ToReleaseKeys(const json& value) {
    auto text = ToString(value);
    Core::Release::ParseTrustedKeys(text);
    return text;
}

using Setter = std::function<void(Bootstrap&)>;

// A setting's value as the command line writes it.
std::string Shown(const std::string& value) { return value.empty() ? "empty" : value; }
std::string Shown(bool value) { return value ? "true" : "false"; }
std::string Shown(int value) { return std::to_string(value); }
std::string Shown(TargetPlatform value) { return Core::Update::ToString(value); }
std::string Shown(EncryptionOption value) { return Core::Encrypt::ToString(value); }

// A setting: its name, how a value becomes an assignment (converted at once, so bad values fail early), and how a
// component's value reads.
struct Field {
    const char* name;
    std::function<Setter(const json&)> bind;
    std::function<std::string(const Bootstrap&)> show;
};

template <typename T, typename Convert>
Field MakeField(const char* name, T Bootstrap::*member, Convert convert) {
    return Field{name,
                 [member, convert](const json& value) -> Setter {
                     T converted = convert(value);
                     return [member, converted](Bootstrap& bootstrap) { bootstrap.*member = converted; };
                 },
                 [member](const Bootstrap& bootstrap) { return Shown(bootstrap.*member); }};
}

const std::vector<Field>& Fields() {
    static const std::vector<Field> fields{
        MakeField("defaultHostServer", &Bootstrap::defaultHostServer, ToString),
        MakeField("useDefaultAsFallback", &Bootstrap::useDefaultAsFallback, ToBool),
        MakeField("fallbackHostServer", &Bootstrap::fallbackHostServer, ToString),
        MakeField("appendTimeTicks", &Bootstrap::appendTimeTicks, ToBool),
        MakeField("versionFreshnessSeconds", &Bootstrap::versionFreshnessSeconds, ToSeconds),
        MakeField("targetPlatform", &Bootstrap::targetPlatform, ToTargetPlatform),
        MakeField("packageName", &Bootstrap::packageName, ToString),
        MakeField("hotCodeName", &Bootstrap::hotCodeName, ToString),
        MakeField("selectedHotScene", &Bootstrap::selectedHotScene, ToString),
        MakeField("hotUpdateClassName", &Bootstrap::hotUpdateClassName, ToString),
        MakeField("hotUpdateMethodName", &Bootstrap::hotUpdateMethodName, ToString),
        MakeField("dynamicSecretKeyPath", &Bootstrap::dynamicSecretKeyPath, ToString),
        MakeField("aotDllListFilePath", &Bootstrap::aotDllListFilePath, ToString),
        MakeField("encryptionOption", &Bootstrap::encryptionOption, ToEncryptionOption),
        MakeField("codeSigningPublicKey", &Bootstrap::codeSigningPublicKey, ToString),
        MakeField("releasePublicKeys", &Bootstrap::releasePublicKeys, ToReleaseKeys),
        MakeField("caBundle", &Bootstrap::caBundle, ToString),
        MakeField("streamsInFlight", &Bootstrap::streamsInFlight, ToCount),
        MakeField("minBytesPerSecond", &Bootstrap::minBytesPerSecond, ToCount),
    };
    return fields;
}

// Compares names exactly, including case, and returns null for an unknown one; Set turns that into
// the error that lists the valid names.
const Field* FindField(const std::string& name) {
    for (const auto& field : Fields()) {
        if (name == field.name) return &field;
    }
    return nullptr;
}

}  // namespace

const std::vector<std::string>& BootSettings::Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& field : Fields()) result.emplace_back(field.name);
        return result;
    }();
    return names;
}

std::string BootSettings::DefaultText(const std::string& name) {
    static const Bootstrap defaults;
    const Field* field = FindField(name);
    if (!field) throw ArgumentException(fmt::format("Unknown boot setting '{}'.", name), "name");
    return field->show(defaults);
}

void BootSettings::LoadFile(const std::filesystem::path& file) {
    std::string text;
    try {
        text = Zeltra::ReadAllText(file);
    } catch (const IOException& e) {
        // Keeps the exception type, so callers that catch IOException still do, and only puts the
        // context in front of the message.
        throw IOException(fmt::format("Cannot read the configuration file: {}", e.Message()));
    }
    LoadText(text, file.string());
}

void BootSettings::LoadText(std::string_view text, const std::string& file) {
    json document;
    try {
        document = Zeltra::BoundedJson::Parse(text, file);
    } catch (const Zeltra::BoundedJson::ParseError& e) {
        throw ArgumentException(fmt::format("The configuration file '{}' {}.", file, e.Reason()), "config");
    }
    if (!document.is_object()) {
        throw ArgumentException(
            fmt::format("The configuration file '{}' must hold one JSON object of boot settings.", file), "config");
    }
    // Entries are stored one by one, so if one throws, those handled before it in the same
    // document remain set.
    for (const auto& [name, value] : document.items()) Set(name, value, fmt::format("'{}' in {}", name, file));
}

void BootSettings::SetText(const std::string& name, const std::string& value) { Set(name, value, "--" + name); }

void BootSettings::Set(const std::string& name, const nlohmann::json& value, const std::string& origin) {
    const Field* field = FindField(name);
    if (!field) {
        throw ArgumentException(
            fmt::format("Unknown boot setting {}; the settings are: {}.", origin, fmt::join(Names(), ", ")), name);
    }
    try {
        _setters[name] = field->bind(value);
    } catch (const ArgumentException& e) {
        throw ArgumentException(
            fmt::format("Bad boot setting {} = {}: {}.", origin, Zeltra::BoundedJson::Excerpt(value), e.Message()),
            name);
    }
}

void BootSettings::ApplyTo(Core::Bootstrap& bootstrap) const {
    // Runs in the map's name order, which has no effect on the result because each setter writes a
    // different member. Settings that were not given keep the component's own values.
    for (const auto& [name, setter] : _setters) setter(bootstrap);
}

}  // namespace Kelvane::App
