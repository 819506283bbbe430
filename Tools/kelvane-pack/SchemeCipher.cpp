#include "SchemeCipher.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "PackCommand.h"
#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/AtomicFile.h"
#include "Platform/Zeltra/ReadAll.h"

namespace Kelvane::Pack {

std::vector<std::string> SchemeCipher::SchemeNames() {
    std::vector<std::string> names;
    for (const auto& scheme : Core::Encrypt::Schemes()) names.emplace_back(scheme.name);
    return names;
}

const Core::Encrypt::Scheme& SchemeCipher::SchemeNamed(const std::string& name) {
    const auto* scheme = Core::Encrypt::FindScheme(name);
    if (!scheme) {
        throw CommandError(fmt::format("unknown scheme \"{}\" (use {})", name, fmt::join(SchemeNames(), ", ")));
    }
    return *scheme;
}

SchemeCipher SchemeCipher::Load(const std::string& name, const std::filesystem::path& configFile) {
    const auto& scheme = SchemeNamed(name);
    try {
        return SchemeCipher(Core::Encrypt::ReadKeyConfiguration(scheme, configFile));
    } catch (const IOException& e) {
        throw CommandError(fmt::format("cannot read the key configuration: {}", e.Message()));
    } catch (const Exception& e) {
        throw CommandError(fmt::format("{} (expected a key configuration made by `kelvane-pack keygen --scheme {}`)",
                                       e.Message(), scheme.name));
    }
}

void SchemeCipher::EncryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const {
    TransformFile(in, out, _cipher.encrypt);
}

void SchemeCipher::DecryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const {
    TransformFile(in, out, _cipher.decrypt);
}

void SchemeCipher::TransformFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const Transform& transform) {
    std::vector<std::uint8_t> input;
    try {
        input = Zeltra::ReadAll(in);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot read the input file: {}", e.Message()));
    }
    std::vector<std::uint8_t> output;
    try {
        output = transform(std::move(input));
    } catch (const Exception& e) {
        throw CommandError(fmt::format("{}: {}", in.string(), e.Message()));
    }
    Zeltra::AtomicFile::RemoveStaleTemporaries(out);
    try {
        Zeltra::AtomicFile::Write(out, output);
    } catch (const Exception& e) {
        throw CommandError(fmt::format("cannot write the output file: {}", e.Message()));
    }
}

}  // namespace Kelvane::Pack
