#pragma once
// The cipher schemes as kelvane-pack uses them: key configuration files and the encrypted layouts the
// launcher's decryption services read.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "Runtime/Encrypt/Schemes.h"

namespace Kelvane::Pack {

class SchemeCipher {
public:
    // The command-line names of the schemes, from the scheme table.
    static std::vector<std::string> SchemeNames();

    // The check of a --scheme value: a command-line name ("aes"), or the launcher's encryptionOption value
    // as its range-checked parse takes it ("Aes", "2"), names in any letter case; anything else is refused listing
    // both.
    static CLI::Validator SchemeCheck();

    // The scheme of a --scheme value (already checked by SchemeCheck()).
    static const Core::Encrypt::Scheme& SchemeNamed(const std::string& name);

    // The scheme keyed by the configuration file. Raises CommandError naming the file and the cause when it
    // cannot be read or is not a key configuration of that scheme (then also the keygen command that makes one).
    static SchemeCipher Load(const std::string& scheme, const std::filesystem::path& configFile);

    // Read IN whole (a pipe or FIFO as well), transform it, and replace OUT atomically: OUT is never left
    // half-written, and keeps its mode when it exists (also when OUT is IN). Raise CommandError when IN cannot
    // be read, the data does not fit the scheme, or OUT cannot be written. Reading shows progress on a terminal.
    void EncryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const;
    void DecryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const;

    // The keyed transforms themselves (package builds, manifest inspection).
    const Core::Encrypt::KeyedCipher& Cipher() const noexcept { return _cipher; }

private:
    using Transform = decltype(Core::Encrypt::KeyedCipher::encrypt);

    explicit SchemeCipher(Core::Encrypt::KeyedCipher cipher) : _cipher(std::move(cipher)) {}

    // `verb` names the work on the progress line ("encrypting").
    static void TransformFile(const std::filesystem::path& in, const std::filesystem::path& out,
                              const Transform& transform, std::string_view verb);

    Core::Encrypt::KeyedCipher _cipher;
};

}  // namespace Kelvane::Pack
