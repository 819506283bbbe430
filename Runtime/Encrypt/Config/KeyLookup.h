#pragma once
// Where the launcher looks a key configuration up in the built-in resources, and what it says when it finds none
// of the class there: none is there, or it is malformed, or the file holds another scheme's key configuration (or
// another data asset). In the last case both texts name the scheme found and the one expected, and the command
// that makes the right key.

#include <string>
#include <string_view>

namespace Kelvane::Core::Encrypt::Config {

// Directory of the key configurations in the built-in resources.
inline constexpr std::string_view ResourceDirectory = "EncryptConfigs/";

// The resource path of the configuration class: "EncryptConfigs/AesConfig".
std::string ResourcePath(std::string_view className);

// The error line logged by a look-up that finds no key configuration of the class.
std::string NotFoundLine(std::string_view className);
// The error of every request to a service built without its key configuration.
std::string MissingConfigurationError(std::string_view className);

}  // namespace Kelvane::Core::Encrypt::Config
