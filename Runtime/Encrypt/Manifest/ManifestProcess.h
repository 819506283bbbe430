#pragma once
// Manifest encryption under a cipher scheme: refused at run time (manifests are encrypted with kelvane-pack).

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/IManifestProcessServices.h"
#include "Runtime/Encrypt/Config/KeyedService.h"

namespace Kelvane::Core::Encrypt::Manifest {

template <class TCipher>
class ManifestProcess final : public Packages::IManifestProcessServices, Config::KeyedService<TCipher> {
public:
    using Config::KeyedService<TCipher>::KeyedService;

    // Raises NotSupportedException; the configuration is not needed.
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t>) const override {
        throw NotSupportedException(
            fmt::format("{} manifest encryption is only supported in Zeltra Editor", TCipher::Label));
    }
};

using XorManifestProcess = ManifestProcess<Ciphers::Xor>;
using AesManifestProcess = ManifestProcess<Ciphers::Aes>;
using ChaCha20ManifestProcess = ManifestProcess<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Manifest
