#pragma once
// Base of a scheme's services: the key configuration each is built with, kept for its life. It may be empty
// (not found in the built-in resources); every request that needs it then raises the configuration's error.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/Config/KeyConfig.h"

namespace Kelvane::Core::Encrypt::Config {

template <class TCipher>
class KeyedService {
public:
    explicit KeyedService(std::shared_ptr<KeyConfig<TCipher>> config) : _config(std::move(config)) {}

protected:
    // The configuration; raises its error when the service was built without one.
    const KeyConfig<TCipher>& Keys() const { return KeyConfig<TCipher>::Require(_config); }
    // Its key, shared with the configuration (kept alive by it) instead of copied.
    std::shared_ptr<const Ciphers::Bytes> SharedKey() const {
        const auto& keys = Keys();
        return std::shared_ptr<const Ciphers::Bytes>(_config, &keys.key);
    }

private:
    const std::shared_ptr<KeyConfig<TCipher>> _config;
};

}  // namespace Kelvane::Core::Encrypt::Config
