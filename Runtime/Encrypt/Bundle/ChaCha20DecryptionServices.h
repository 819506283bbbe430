#pragma once
// Decryption of local bundle files under the ChaCha20 scheme: every path reads the whole file and
// decrypts it into one plain buffer.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/Bundle/MemoryDecryptionServices.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"

namespace Kelvane::Core::Encrypt::Bundle {

class ChaCha20DecryptionServices : public MemoryDecryptionServices {
public:
    explicit ChaCha20DecryptionServices(std::shared_ptr<Config::ChaCha20Config> config)
        : _config(std::move(config)) {}

protected:
    std::vector<std::uint8_t> DecryptFile(const std::string& path) const override;
    std::vector<std::uint8_t> DecryptFileInMemory(const std::string& path) const override { return DecryptFile(path); }

private:
    const std::shared_ptr<Config::ChaCha20Config> _config;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
