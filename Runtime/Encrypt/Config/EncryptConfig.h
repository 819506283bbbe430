#pragma once
// Base of the key configurations: data assets in the built-in resources at "EncryptConfigs/" + class name.
// T is the concrete configuration class; it names itself (ClassName) and its scheme on the kelvane-pack
// command line (SchemeName).

#include <memory>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Resources/DataAsset.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Runtime/Encrypt/Config/KeyLookup.h"

namespace Kelvane::Core::Encrypt::Config {

template <class T, class TKey>
class EncryptConfig : public Zeltra::DataAsset {
public:
    TKey key{};

    // The configuration from the built-in resources. While it is not there (or not a T), every call looks
    // it up again, logs an error (KeyLookup.h) and returns empty.
    static std::shared_ptr<T> Instance() {
        if (!_instance || _instance->IsDestroyed()) _instance = Zeltra::Resources::Load<T>(ResourcePath(T::ClassName));
        if (!_instance) Zeltra::Log::Error(NotFoundLine(T::ClassName));
        return _instance;
    }

    // The configuration a service was built with. Raises InvalidOperationException when there was none.
    static const T& Require(const std::shared_ptr<T>& config) {
        if (!config) throw InvalidOperationException(MissingConfigurationError(T::ClassName));
        return *config;
    }

    // Replaces the key material with fresh random bytes (the editing side; nothing at run time calls it).
    virtual void RegenerateKey() = 0;

private:
    inline static std::shared_ptr<T> _instance;
};

}  // namespace Kelvane::Core::Encrypt::Config
