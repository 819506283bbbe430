#include "Runtime/Encrypt/Config/KeyLookup.h"

#include <optional>

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Runtime/Encrypt/Schemes.h"
#include "Runtime/Misc/LetterCase.h"

namespace Kelvane::Core::Encrypt::Config {

namespace {

struct Expected {
    const Scheme& scheme;
    std::string file;  // where the key configuration belongs, for the keygen command
};

Expected ExpectedAt(std::string_view className) {
    const auto* scheme = FindSchemeOfClass(className);
    if (!scheme) throw InvalidOperationException(fmt::format("{} is the key configuration of no scheme", className));
    return {*scheme, Zeltra::Resources::FileOf(ResourcePath(className), ".asset.json").value_or("").string()};
}

// "EncryptConfigs/AesConfig holds the Xor key configuration ...; make one with `kelvane-pack keygen ...`.", when
// the file holds a data asset of another class.
std::optional<std::string> OtherClassAt(std::string_view className) {
    const auto found = Zeltra::Resources::DataAssetTypeAt(ResourcePath(className));
    if (!found || Misc::SameName(*found, className, Misc::LetterCase::Ignored)) return std::nullopt;
    const auto expected = ExpectedAt(className);
    return fmt::format("{} holds {}; make one with {}.", ResourcePath(className),
                       KeyConfigurationMismatch(expected.scheme, *found),
                       KeygenCommand(expected.scheme, expected.file));
}

}  // namespace

std::string ResourcePath(std::string_view className) { return fmt::format("{}{}", ResourceDirectory, className); }

std::string NotFoundLine(std::string_view className) {
    if (const auto other = OtherClassAt(className)) return "[Kelvane] " + *other;
    return fmt::format("[Kelvane] EncryptConfig<{}> not found in Resources/EncryptConfigs/. Please create it in the "
                       "Editor first.",
                       className);
}

std::string MissingConfigurationError(std::string_view className) {
    if (const auto other = OtherClassAt(className)) return *other;
    const auto expected = ExpectedAt(className);
    return fmt::format("No {} key configuration was found in the built-in resources ({}); create one with {}.",
                       className, ResourcePath(className), KeygenCommand(expected.scheme, expected.file));
}

}  // namespace Kelvane::Core::Encrypt::Config
