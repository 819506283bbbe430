#include "Platform/Zeltra/Files/PlayerPrefs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Files/LatestWrite.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Files/ReadAll.h"

namespace Zeltra {

namespace {

constexpr const char* FormatName = "zeltra-prefs";
constexpr int FormatVersion = 1;

using ValueMap = std::map<std::string, std::string, std::less<>>;

struct Prefs {
    std::optional<std::filesystem::path> file;
    std::optional<ValueMap> values;   // nullopt: not read yet
    std::optional<int> newerVersion;  // the file's version when it is newer than this build writes: never saved
};

Prefs& State() {
    static Prefs prefs;
    return prefs;
}

struct FileContents {
    ValueMap values;
    std::optional<int> newerVersion;
};

// All or nothing: one value that is not a string rejects the whole map. ReadFile ignores the
// exception for a newer version, and otherwise warns and starts empty.
ValueMap ValuesOf(const nlohmann::json& document) {
    ValueMap values;
    const auto found = document.find("values");
    if (found == document.end() || !found->is_object()) throw std::runtime_error("it has no \"values\" object");
    for (const auto& [key, value] : found->items()) {
        if (!value.is_string()) throw std::runtime_error("the value of a key is not a string");
        values.emplace(key, value.get<std::string>());
    }
    return values;
}

FileContents ReadFile(const std::filesystem::path& file) {
    AtomicFile::RemoveStaleTemporaries(file);
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return {};
    try {
        const auto document = BoundedJson::Parse(ReadAllText(file), file.string());
        if (!document.is_object() || document.value("format", "") != FormatName)
            throw std::runtime_error("it is not a preferences file");
        const auto version = document.find("version");
        if (version == document.end() || !version->is_number_integer() || version->get<std::int64_t>() < 1)
            throw std::runtime_error("its version " +
                                     BoundedJson::Excerpt(document.value("version", nlohmann::json())) +
                                     " is not supported");
        if (version->get<std::int64_t>() > FormatVersion) {
            const int newer = static_cast<int>(std::min<std::int64_t>(version->get<std::int64_t>(), INT32_MAX));
            Log::Warning(fmt::format(
                "The preferences file '{}' has the newer format version {} (this build writes version {}): it is "
                "used read-only, and preferences changed now are not saved, so that its newer data is kept.",
                file.string(), newer, FormatVersion));
            ValueMap values;
            try {
                values = ValuesOf(document);
            } catch (const std::exception&) {
                // a newer layout of the values: none of them can be used here
            }
            return {std::move(values), newer};
        }
        return {ValuesOf(document), std::nullopt};
    } catch (const std::exception& error) {
        Log::Warning(fmt::format("The preferences file '{}' cannot be read ({}); starting with no preferences.",
                                 file.string(), Kelvane::MessageOf(error)));
        return {};
    }
}

// The saves asked for, written off the main thread. Never destroyed: a worker job may still hold it at exit.
LatestWrite& Saves() {
    static auto* saves = new LatestWrite;
    return *saves;
}

auto& Values() {
    auto& prefs = State();
    if (!prefs.values) {
        Saves().Flush();  // the file read is the one every save asked for so far has written
        auto contents = ReadFile(PlayerPrefs::File());
        prefs.values = std::move(contents.values);
        prefs.newerVersion = contents.newerVersion;
    }
    return *prefs.values;
}

// The file a save replaces: a symbolic link the user placed is followed to the file it names (the link stays).
std::filesystem::path Resolved(std::filesystem::path file) {
    // A relative target is taken from the link's own directory: /a/p.json pointing to ../b/q.json
    // gives /a/../b/q.json. The limit of 40 hops ends a loop of links.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(file); ++hops) {
        const auto target = std::filesystem::read_symlink(file);
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

// A file without any write permission bit (0444) is the user's way of saying "do not change this".
bool IsReadOnly(const std::filesystem::path& file) {
    struct stat status {};
    // A missing file does not count as read-only, so a first save can create it.
    if (::stat(file.c_str(), &status) != 0) return false;
    // The mode bits are tested as well as access(), which succeeds for root even on a 0444 file.
    // The check is needed because replacing a file by rename asks for write permission on its
    // directory, not on the file.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.c_str(), W_OK) != 0;
}

}  // namespace

void PlayerPrefs::SetFile(std::filesystem::path file) {
    State().file = std::move(file);
    Reload();
}

const std::filesystem::path& PlayerPrefs::File() {
    auto& prefs = State();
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

// Leaves an empty map, not an unset one, so the next access does not read the file again and bring
// the keys back.
void PlayerPrefs::DeleteAll() { Values().clear(); }

namespace {

// The file's text for these values, written crash-safely (on the executor); false after logging when it fails.
bool WriteValues(const std::filesystem::path& target, const std::filesystem::path& file, const ValueMap& values) {
    try {
        nlohmann::json document = {
            {"format", FormatName}, {"version", FormatVersion}, {"values", nlohmann::json::object()}};
        for (const auto& [key, value] : values) document["values"][key] = value;
        AtomicFile::Write(target, document.dump(2) + "\n");
        return true;
    } catch (const std::exception& error) {
        Log::Error(fmt::format("Could not save the preferences to '{}': {}", file.string(), Kelvane::MessageOf(error)));
        return false;
    }
}

// Registered once the executor exists, so that it runs before the executor ends at exit.
void FlushSavesAtExit() {
    static const bool registered [[maybe_unused]] = std::atexit([] { Saves().Flush(); }) == 0;
}

// Save() with done told the result of the write that lands these values.
bool SaveThen(LatestWrite::Done done) {
    const auto& file = PlayerPrefs::File();
    const auto& values = Values();
    if (const auto newer = State().newerVersion) {
        Log::Error(fmt::format("Not saving the preferences to '{}': the file has the newer format version {}, "
                               "which this build would overwrite with version {} and lose its newer data.",
                               file.string(), *newer, FormatVersion));
        return false;
    }
    try {
        const auto target = Resolved(file);
        if (IsReadOnly(target)) {
            Log::Error(fmt::format("Could not save the preferences to '{}': the file is read-only and is left as it "
                                   "is; make it writable to save preferences.",
                                   target.string()));
            return false;
        }
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
        Saves().Submit([target, file, values] { return WriteValues(target, file, values); }, std::move(done));
        FlushSavesAtExit();
        return true;
    } catch (const std::exception& error) {
        Log::Error(fmt::format("Could not save the preferences to '{}': {}", file.string(), Kelvane::MessageOf(error)));
        return false;
    }
}

}  // namespace

bool PlayerPrefs::Save() { return SaveThen({}); }

Kelvane::Async::Task<bool> PlayerPrefs::SaveAsync() {
    const Kelvane::Async::CompletionSource<bool> written;
    if (!SaveThen([written](bool succeeded) { written.PostResult(succeeded); })) written.TrySetResult(false);
    return written.GetTask();
}

bool PlayerPrefs::Flush() { return Saves().Flush(); }

void PlayerPrefs::Reload() {
    State().values.reset();
    State().newerVersion.reset();
}

}  // namespace Zeltra
