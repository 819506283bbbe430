#pragma once
// What one cipher scheme is made of: a type that names the scheme and describes its key material, with the
// transforms the launcher's services and the tools run under a key configuration (its key and the further fields
// of its Material). Everything else of a scheme (its key configuration class, services and scheme object, its row
// in the scheme table) is a template instantiated for the cipher.
//
// Besides the transforms on buffers and whole files, a cipher either decrypts a file for the regular bundle loads
// (DecryptFile: the bundle then loads from memory) or opens a stream over it (OpenStream: the bundle loads
// through the stream, which shares the key).

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Runtime/Encrypt/Config/KeyField.h"
#include "Runtime/Encrypt/EncryptionOption.h"

namespace Kelvane::Core::Encrypt::Ciphers {

using Bytes = std::vector<std::uint8_t>;

template <class T>
concept Cipher = requires(Bytes bytes, const Bytes& key, const typename T::Material& material,
                          const std::string& path) {
    { T::Option } -> std::convertible_to<EncryptionOption>;
    { T::SchemeName } -> std::convertible_to<std::string_view>;  // on the kelvane-pack command line: "aes"
    { T::ClassName } -> std::convertible_to<std::string_view>;   // of the key configuration: "AesConfig"
    { T::Label } -> std::convertible_to<std::string_view>;       // in the run-time refusals: "AES"
    { T::NewKeyLength } -> std::convertible_to<Config::KeyLength>;
    // The length of a file's own nonce or IV (0: the scheme has none), and the material under one (an empty
    // nonce: the configured one).
    { T::NonceLength } -> std::convertible_to<std::size_t>;
    { T::WithNonce(material, key) } -> std::same_as<typename T::Material>;
    { *T::Fields.begin() } -> std::convertible_to<Config::KeyField<typename T::Material>>;
    // Raises ArgumentException for key material the cipher cannot use.
    T::Validate(key, material);
    { T::Encrypt(std::move(bytes), key, material) } -> std::same_as<Bytes>;
    { T::Decrypt(std::move(bytes), key, material) } -> std::same_as<Bytes>;
    // The whole plain file, for the fallback load and the raw reads.
    { T::ReadFile(path, key, material) } -> std::same_as<Bytes>;
}
&&(
    requires(const Bytes& key, const typename T::Material& material, const std::string& path) {
        { T::DecryptFile(path, key, material) } -> std::same_as<Bytes>;
    } ||
    requires(std::shared_ptr<const Bytes> key, const std::string& path) { T::OpenStream(std::move(key), path); });

// A cipher whose regular bundle loads read through a stream.
template <class T>
concept StreamingCipher = Cipher<T> && requires(std::shared_ptr<const Bytes> key, const std::string& path) {
    T::OpenStream(std::move(key), path);
};

}  // namespace Kelvane::Core::Encrypt::Ciphers
