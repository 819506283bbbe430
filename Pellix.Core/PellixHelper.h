#pragma once
// The namespace in which a module's generated registration code lives, and the text of the error raised when a
// type's own serializer or deserializer was never registered.

#include <string>
#include <string_view>

#include "Pellix.Core/Type.h"

namespace Pellix::Core {

class PellixHelper {
public:
    PellixHelper() = delete;

    // From the name of the module that defines the type: each non-empty dot-separated piece made an identifier
    // (a leading "_" unless it starts with a letter or "_"; every character other than a letter, digit or "_"
    // replaced by "_"), each followed by ".", then "PellixGen". Letters and digits are the Unicode classes, tested
    // one UTF-16 code unit at a time.
    static std::string GetGeneratedNamespace(Type type);
    static std::string GetGeneratedNamespace(std::string_view moduleName);

    static std::string GetRegistrationErrorMessage(std::string_view typeFullName, std::string_view generatedNamespace);

    // The registration message for a type: its full name and generated namespace.
    static std::string GetRegistrationErrorMessage(Type type);
};

}  // namespace Pellix::Core
