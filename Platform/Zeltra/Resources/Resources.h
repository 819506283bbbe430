#pragma once
// The application's built-in resources: files under a root directory, addressed by a slash-separated path
// without extension. On disk (docs/DataFormats.md):
//   text assets   <root>/<path>.bytes  (or <path>.txt)
//   templates     <root>/<path>.prefab.json
//   data assets   <root>/<path>.asset.json
// An absent resource, or one of another type, is nullptr, never an error; a path that would leave the root
// ("..", absolute) is absent. A resource that exists but is malformed is logged as an error and is nullptr.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "Platform/Zeltra/Resources/DataAsset.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Scenes/Prefab.h"
#include "Platform/Zeltra/Resources/TextAsset.h"

namespace Zeltra {

class Resources {
public:
    Resources() = delete;

    // Defaults to the directory "Resources" beside the executable, or, when there is none, to the installed
    // "../share/kelvane/Resources" next to the executable's directory.
    static void SetRoot(std::filesystem::path root);
    static const std::filesystem::path& Root();

    static std::shared_ptr<TextAsset> LoadText(std::string_view path);
    static std::shared_ptr<Prefab> LoadPrefab(std::string_view path);

    // A TextAsset, a Prefab, or a data asset type (DataAssetType) whose file names that very type (its letters in
    // any case).
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path) {
        if constexpr (std::is_same_v<T, TextAsset>) {
            return LoadText(path);
        } else if constexpr (std::is_same_v<T, Prefab>) {
            return LoadPrefab(path);
        } else {
            static_assert(DataAssetType<T>, "Resources::Load<T>: T must be TextAsset, Prefab or a DataAssetType");
            const auto file = ReadDataAsset(path, T::ClassName);
            if (!file) return nullptr;
            auto asset = std::make_shared<T>();
            try {
                asset->FromJson(file->data, file->source);
            } catch (const std::exception& error) {
                LogMalformed(file->source, error);
                return nullptr;
            }
            static_cast<DataAsset&>(*asset)._typeName = std::string(T::ClassName);
            asset->SetName(file->name);
            return asset;
        }
    }

    // The "type" of the data asset file at `path`; nullopt when there is none, or it cannot be read or is not a data
    // asset file. Logs nothing (a load of the asset logs what is wrong with it).
    static std::optional<std::string> DataAssetTypeAt(std::string_view path);

    // The file a resource of that path and extension would be read from; nullopt for a path leaving the root.
    static std::optional<std::filesystem::path> FileOf(std::string_view path, std::string_view extension);

private:
    struct FoundAsset {
        std::string name;
        std::string source;
        nlohmann::json data;
    };
    // The "data" of the asset file at `path` when it exists and its "type" is `typeName`.
    static std::optional<FoundAsset> ReadDataAsset(std::string_view path, std::string_view typeName);
    static void LogMalformed(std::string_view source, const std::exception& error);
};

}  // namespace Zeltra
