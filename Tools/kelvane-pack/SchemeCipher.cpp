#include "SchemeCipher.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "PackCommand.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Tools/Progress/ProgressMeter.h"

namespace Kelvane::Pack {

std::vector<std::string> SchemeCipher::SchemeNames() {
    std::vector<std::string> names;
    for (const auto& scheme : Core::Encrypt::Schemes()) names.emplace_back(scheme.name);
    return names;
}

namespace {

// The command-line name is tried first; only if it is unknown is the value parsed as an
// encryptionOption and looked up again. Null means that neither reading fits.
const Core::Encrypt::Scheme* FindScheme(const std::string& value) {
    if (const auto* scheme = Core::Encrypt::FindScheme(value)) return scheme;
    const auto option = Core::Encrypt::ParseEncryptionOption(value);
    return option ? Core::Encrypt::FindScheme(*option) : nullptr;
}

std::string Allowed() {
    return fmt::format("{} (or as the launcher's encryptionOption: {})", fmt::join(SchemeCipher::SchemeNames(), ", "),
                       Core::Encrypt::EncryptionOptionValues());
}

}  // namespace

CLI::Validator SchemeCipher::SchemeCheck() {
    return CLI::Validator(
        [](std::string& value) {
            return FindScheme(value) ? std::string()
                                     : fmt::format("unknown scheme \"{}\": expected {}", value, Allowed());
        },
        "SCHEME");
}

const Core::Encrypt::Scheme& SchemeCipher::SchemeNamed(const std::string& name) {
    const auto* scheme = FindScheme(name);
    if (!scheme) throw CommandError(fmt::format("unknown scheme \"{}\": expected {}", name, Allowed()));
    return *scheme;
}

SchemeCipher SchemeCipher::Load(const std::string& name, const std::filesystem::path& configFile) {
    const auto& scheme = SchemeNamed(name);
    try {
        return SchemeCipher(Core::Encrypt::ReadKeyConfiguration(scheme, configFile));
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot read the key configuration: {}", e.Message()));
    } catch (const Exception& e) {
        throw CommandError(fmt::format("{} (expected a key configuration made by {})", e.Message(),
                                       Core::Encrypt::KeygenCommand(scheme, "<file>")));
    }
}

void SchemeCipher::EncryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const {
    TransformFile(in, out, _cipher.encrypt, "encrypting");
}

void SchemeCipher::DecryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const {
    TransformFile(in, out, _cipher.decrypt, "decrypting");
}

void SchemeCipher::TransformFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const Transform& transform, std::string_view verb) {
    auto progress = Tools::ProgressMeter::OnStderr(fmt::format("{} {}", verb, in.filename().string()));
    std::vector<std::uint8_t> input;
    try {
        input = Zeltra::ReadAll(in, progress.Reporter());
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot read the input file: {}", e.Message()));
    }
    std::vector<std::uint8_t> output;
    try {
        // The input is complete in memory and the transform has succeeded before the output is
        // touched. This is what lets both paths name the same file, and what keeps an old output
        // when the data is rejected.
        output = transform(std::move(input));
    } catch (const Exception& e) {
        throw CommandError(fmt::format("{}: {}", in.string(), e.Message()));
    }
    // The progress line is ended before the output step, so a write error does not land in the
    // middle of it.
    progress.Finish();
    Zeltra::AtomicFile::RemoveStaleTemporaries(out);
    try {
        Zeltra::AtomicFile::Write(out, output);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot write the output file: {}", e.Message()));
    }
}

}  // namespace Kelvane::Pack
