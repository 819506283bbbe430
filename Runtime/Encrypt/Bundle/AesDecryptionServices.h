#pragma once
// Decryption of local bundle files under the AES scheme: regular and asynchronous loads stream the file
// through the decryptor; the fallback and raw reads read the whole file first.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/Bundle/MemoryDecryptionServices.h"
#include "Runtime/Encrypt/Config/AesConfig.h"

namespace Kelvane::Core::Encrypt::Bundle {

class AesDecryptionServices : public MemoryDecryptionServices {
public:
    explicit AesDecryptionServices(std::shared_ptr<Config::AesConfig> config) : _config(std::move(config)) {}

protected:
    std::vector<std::uint8_t> DecryptFile(const std::string& path) const override;
    std::vector<std::uint8_t> DecryptFileInMemory(const std::string& path) const override;

private:
    const std::shared_ptr<Config::AesConfig> _config;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
