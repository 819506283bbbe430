#include "Platform/Zeltra/Resources/Resources.h"

#include <unistd.h>

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Resources/DataAssetFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"

namespace Zeltra {

namespace {

std::filesystem::path DefaultRoot() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path(error) / "Resources";
    const auto beside = executable.parent_path() / "Resources";
    // Installed under a prefix: PREFIX/bin/<executable> with PREFIX/share/kelvane/Resources.
    const auto installed = executable.parent_path().parent_path() / "share" / "kelvane" / "Resources";
    // The directory beside the executable wins when both exist, and is also the answer when
    // neither does. For /opt/app/bin/game the two are /opt/app/bin/Resources and
    // /opt/app/share/kelvane/Resources.
    if (!std::filesystem::is_directory(beside, error) && std::filesystem::is_directory(installed, error))
        return installed;
    return beside;
}

std::filesystem::path& RootSetting() {
    static std::filesystem::path root = DefaultRoot();
    return root;
}

// A resource path is relative, made of non-empty segments other than "." and "..".
bool IsSafe(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    while (true) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        // Doubled and trailing slashes show up as an empty segment: "a/" leaves "" once "a/" is
        // removed. A NUL is refused because system calls would end the path there, before the
        // extension.
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

std::string LastSegment(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file's bytes, nullopt when it is not a readable regular file.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& file) {
    std::error_code error;
    // A missing file stops here unlogged, which lets LoadText() try one extension after another.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    try {
        return ReadAll(file);
    } catch (const Kelvane::IOException& failure) {
        Log::Error(fmt::format("A resource file cannot be read: {}", failure.Message()));
        return std::nullopt;
    }
}

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

void Resources::SetRoot(std::filesystem::path root) { RootSetting() = std::move(root); }

const std::filesystem::path& Resources::Root() { return RootSetting(); }

std::optional<std::filesystem::path> Resources::FileOf(std::string_view path, std::string_view extension) {
    if (!IsSafe(path)) return std::nullopt;
    // The extension is appended to the text, so a dot in the name stays: "v1.2" with ".txt" gives
    // "v1.2.txt".
    return Root() / (std::string(path) + std::string(extension));
}

std::shared_ptr<TextAsset> Resources::LoadText(std::string_view path) {
    // A .bytes file wins over a .txt file of the same name; if reading it raises an IOException,
    // that is logged and .txt is tried.
    for (const auto extension : {std::string_view(".bytes"), std::string_view(".txt")}) {
        const auto file = FileOf(path, extension);
        // The refusal depends on the path alone, so the other extension could not succeed either.
        if (!file) return nullptr;
        if (auto bytes = ReadFile(*file)) return std::make_shared<TextAsset>(LastSegment(path), std::move(*bytes));
    }
    return nullptr;
}

std::shared_ptr<Prefab> Resources::LoadPrefab(std::string_view path) {
    const auto file = FileOf(path, ".prefab.json");
    if (!file) return nullptr;
    const auto bytes = ReadFile(*file);
    if (!bytes) return nullptr;
    try {
        auto prefab = Prefab::FromJson(AsText(*bytes), file->string());
        prefab->SetName(LastSegment(path));
        return prefab;
    } catch (const std::exception& error) {
        LogMalformed(file->string(), error);
        return nullptr;
    }
}

std::optional<Resources::FoundAsset> Resources::ReadDataAsset(std::string_view path, std::string_view typeName) {
    const auto file = FileOf(path, ".asset.json");
    if (!file) return std::nullopt;
    const auto bytes = ReadFile(*file);
    if (!bytes) return std::nullopt;
    const auto source = file->string();
    DataAssetFile asset;
    try {
        asset = DataAssetFile::Parse(AsText(*bytes), source);
    } catch (const BoundedJson::ParseError& error) {
        Log::Error(fmt::format("The data asset '{}' is malformed: it {}.", source, error.Reason()));
        return std::nullopt;
    }
    if (!asset.IsOfType(typeName)) return std::nullopt;
    return FoundAsset{LastSegment(path), source, std::move(asset.data)};
}

std::optional<std::string> Resources::DataAssetTypeAt(std::string_view path) {
    const auto file = FileOf(path, ".asset.json");
    std::error_code error;
    if (!file || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
    try {
        return DataAssetFile::Parse(ReadAllText(*file), file->string()).type;
    } catch (const Kelvane::IOException&) {
        return std::nullopt;
    } catch (const BoundedJson::ParseError&) {
        return std::nullopt;
    }
}

void Resources::LogMalformed(std::string_view source, const std::exception& error) {
    Log::Error(fmt::format("The resource '{}' is malformed: {}", source, error.what()));
}

}  // namespace Zeltra
