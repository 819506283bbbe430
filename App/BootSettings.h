#pragma once
// The boot component's settings as the launcher takes them from a configuration file and the command line:
// one table of setting names drives the file keys, the command-line options and how they reach a Bootstrap.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Kelvane::Core {
class Bootstrap;
}

namespace Kelvane::App {

class BootSettings {
public:
    // Every setting name, in the component's declared order.
    static const std::vector<std::string>& Names();
    // A setting's value when nothing sets it, as the command line writes it ("empty" for an empty text).
    static std::string DefaultText(const std::string& name);

    // Reads a JSON object of settings; later values replace earlier ones. Raises ArgumentException naming the
    // file (and the key) for text that is not JSON or nests deeper than BoundedJson::DataDepth, an unknown key,
    // or a value of the wrong kind or out of range (the message shows the value cut to a line); IOException
    // when the file cannot be read.
    void LoadFile(const std::filesystem::path& file);
    // The same for the text of a configuration file named `file`.
    void LoadText(std::string_view text, const std::string& file);
    // A value from the command line (text: "true"/"false", a name or a number for the enumerations).
    void SetText(const std::string& name, const std::string& value);

    // Applies every value set so far.
    void ApplyTo(Core::Bootstrap& bootstrap) const;

private:
    void Set(const std::string& name, const nlohmann::json& value, const std::string& origin);

    std::map<std::string, std::function<void(Core::Bootstrap&)>> _setters;
};

}  // namespace Kelvane::App
