/*
 * Keeps string preferences in a map in memory and stores them in one JSON file. The accessors
 * reach the map through Values(), which reads the file on first use; changes then stay in memory
 * until Save() writes the whole map back. SetFile() and Reload() drop the map, unsaved changes
 * with it, and the next access reads the file again. The path and the map are shared by the whole
 * process through State().
 */
#include "Platform/Zeltra/PlayerPrefs.h"

#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Platform/Zeltra/Application.h"
#include "Platform/Zeltra/AtomicFile.h"
#include "Platform/Zeltra/Log.h"

namespace Zeltra {

namespace {

constexpr const char* FormatName = "zeltra-prefs";
constexpr int FormatVersion = 1;

struct Prefs {
    std::optional<std::filesystem::path> file;
    // std::less<> lets a lookup take a string_view without building a std::string.
    std::optional<std::map<std::string, std::string, std::less<>>> values;  // nullopt: not read yet
};

Prefs& State() {
    static Prefs prefs;
    return prefs;
}

std::map<std::string, std::string, std::less<>> ReadFile(const std::filesystem::path& file) {
    std::map<std::string, std::string, std::less<>> values;
    AtomicFile::RemoveStaleTemporaries(file);
    std::error_code missing;
    // An existence check that fails counts as no file, so it gives an empty map without a warning.
    if (!std::filesystem::exists(file, missing)) return values;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("it cannot be opened");
        const auto parsed = nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!parsed.is_object() || parsed.value("format", "") != FormatName)
            throw std::runtime_error("it is not a preferences file");
        // A missing version reads as 0 and is refused like version 2 would be.
        if (parsed.value("version", 0) != FormatVersion)
            throw std::runtime_error("its version " + parsed.value("version", nlohmann::json()).dump() +
                                     " is not supported");
        for (const auto& [key, value] : parsed.at("values").items()) values.emplace(key, value.get<std::string>());
    } catch (const std::exception& error) {
        Log::Warning(fmt::format("The preferences file '{}' cannot be read ({}); starting with no preferences.",
                                 file.string(), error.what()));
        // Drops what was read before the failure: with values {"a": "1", "b": 2}, a is already in
        // the map when b throws for not being a string.
        values.clear();
    }
    return values;
}

auto& Values() {
    auto& prefs = State();
    if (!prefs.values) prefs.values = ReadFile(PlayerPrefs::File());
    return *prefs.values;
}

}  // namespace

void PlayerPrefs::SetFile(std::filesystem::path file) {
    State().file = std::move(file);
    Reload();
}

const std::filesystem::path& PlayerPrefs::File() {
    auto& prefs = State();
    // The default path is worked out once, and only if no SetFile() came first.
    if (!prefs.file) prefs.file = Application::persistentDataPath() / "PlayerPrefs.json";
    return *prefs.file;
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    const auto& values = Values();
    const auto it = values.find(key);
    return it == values.end() ? std::string(defaultValue) : it->second;
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    Values().insert_or_assign(std::string(key), std::string(value));
}

bool PlayerPrefs::HasKey(std::string_view key) { return Values().contains(key); }

void PlayerPrefs::DeleteKey(std::string_view key) {
    auto& values = Values();
    if (const auto it = values.find(key); it != values.end()) values.erase(it);
}

void PlayerPrefs::DeleteAll() { Values().clear(); }

bool PlayerPrefs::Save() {
    const auto& file = File();
    nlohmann::json document = {
        {"format", FormatName}, {"version", FormatVersion}, {"values", nlohmann::json::object()}};
    // Values() reads the file now if nothing has yet, so saving before any other access keeps the
    // stored entries.
    for (const auto& [key, value] : Values()) document["values"][key] = value;
    try {
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
        // dump() is inside the try as well, because it throws for a string that is not valid
        // UTF-8.
        AtomicFile::Write(file, document.dump(2) + "\n");
        return true;
    } catch (const std::exception& error) {
        Log::Error(fmt::format("Could not save the preferences to '{}': {}", file.string(), error.what()));
        return false;
    }
}

void PlayerPrefs::Reload() { State().values.reset(); }

}  // namespace Zeltra
